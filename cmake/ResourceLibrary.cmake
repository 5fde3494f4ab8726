# orvex_resource_library(Name MANIFESTS files... [FOLDER sub] [TARGET t] [DEPENDS ...]):
# a resource-only library Name.so in the program folder (or its subfolder
# FOLDER), built from resource manifests: no code of its own, only the
# exported table of texts and images. DEPENDS names what makes the
# manifests or their images, so it runs first.
function(orvex_resource_library name)
  cmake_parse_arguments(ARG "" "FOLDER;TARGET" "MANIFESTS;DEPENDS" ${ARGN})
  if(NOT ARG_TARGET)
    set(ARG_TARGET resources_${name})
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}.cpp)
  set(shown ${name})
  if(ARG_FOLDER)
    set(shown ${ARG_FOLDER}/${name})
  endif()
  add_custom_command(OUTPUT ${source}
    COMMAND orvex_rescompile ${source} ${source}.d ${ARG_MANIFESTS}
    DEPENDS orvex_rescompile ${ARG_MANIFESTS} ${ARG_DEPENDS}
    DEPFILE ${source}.d
    COMMENT "Resource table of ${shown}"
    VERBATIM)
  add_library(${ARG_TARGET} MODULE ${source})
  set_target_properties(${ARG_TARGET} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ORVEX_BIN_DIR}/${ARG_FOLDER})
  target_link_libraries(${ARG_TARGET} PRIVATE orvex_common)
  if(NOT (ORVEX_SANITIZER_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${ARG_TARGET} PRIVATE -Wl,--no-undefined)
  endif()
  orvex_target_defaults(${ARG_TARGET})
  set_property(GLOBAL APPEND PROPERTY ORVEX_RESOURCE_LIBRARIES ${ARG_TARGET})
endfunction()

# orvex_generated_art(OUTPUT manifest ARGS generator-arguments...): runs the
# art generator, which writes the images and the manifest listing them.
function(orvex_generated_art)
  cmake_parse_arguments(ARG "" "OUTPUT" "ARGS" ${ARGN})
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:orvex_skingen> ${ARG_ARGS}
    DEPENDS orvex_skingen
    COMMENT "Drawing ${ARG_OUTPUT}"
    VERBATIM)
endfunction()
