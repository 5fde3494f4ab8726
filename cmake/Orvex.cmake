# Build rules shared by every part of the tree.

# GCC 12 reports false -Wrestrict hits inside std::string at -O3 (GCC bug 105329).
set(ORVEX_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORVEX_WARNINGS -Wno-restrict)
endif()
option(ORVEX_FUZZ "Build fuzz targets with libFuzzer (clang)" OFF)

# The tree links some 150 programs and libraries, most of them tests: LLVM's
# linker (package lld) does it in a fraction of the GNU linker's time, above
# all with the sanitizers' debug information. Used when the compiler can
# drive it; otherwise the default linker.
option(ORVEX_USE_LLD "Link with lld when it is installed" ON)
if(ORVEX_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld ORVEX_HAVE_LLD)
  if(ORVEX_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Unity builds (the CI runs): each target's sources compiled a few at a time
# as one file, so the headers they share are parsed once per batch. A file
# that repeats an internal name of another file of its target is compiled
# alone (orvex_compile_alone in the top CMakeLists.txt).
# In a batch, a class in a source file that uses a type of the file's unnamed
# namespace (a test fixture, say) draws GCC's -Wsubobject-linkage, meant for
# classes in headers; the file-by-file builds keep that warning.
option(ORVEX_UNITY_BUILD "Compile each target's sources in batches" OFF)
set(CMAKE_UNITY_BUILD ${ORVEX_UNITY_BUILD})
if(ORVEX_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORVEX_WARNINGS -Wno-subobject-linkage)
endif()
set(ORVEX_SANITIZER_FLAGS "")
if(ORVEX_SANITIZE)
  set(ORVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(ORVEX_TSAN)
  set(ORVEX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(ORVEX_FUZZ)
  # Coverage for libFuzzer reaches into every library a target links; only
  # the fuzz targets themselves link the fuzzer's main. Undefined behaviour
  # stops the run like a crash, so a fuzz run fails on it.
  set(ORVEX_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
endif()
if(ORVEX_SANITIZER_FLAGS)
  add_compile_options(${ORVEX_SANITIZER_FLAGS})
  add_link_options(${ORVEX_SANITIZER_FLAGS})
endif()

# Our own code: warnings as errors, hidden symbols unless exported on purpose.
function(orvex_target_defaults target)
  target_compile_options(${target} PRIVATE ${ORVEX_WARNINGS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# orvex_library(Name SOURCES ...): a shared object named Name.so in the
# program folder, loaded at run time by file name. Only the symbols marked
# ORVEX_EXPORT are visible. Engine libraries under Dlls/ use
# orvex_engine_library (EngineLibrary.cmake), which builds on this; tests use
# it directly for the doubles they load in a library's place.
function(orvex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${name})
  target_link_libraries(${name} PRIVATE orvex_common orvex_platform ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--enable-new-dtags)
  # Every symbol resolved at link time, except where clang's sanitizer
  # runtime is left for the executable to bring.
  if(NOT (ORVEX_SANITIZER_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  orvex_target_defaults(${name})
endfunction()

# orvex_test(name SOURCES ... [LIBS ...] [DEPENDS targets...] [LABELS ...]
#            [COST seconds] [ARGS arguments...]):
# a GoogleTest executable registered with CTest, run with ARGS. DEPENDS names the
# run-time libraries the test loads by name, so they are built first. COST
# is a long test's usual run time under the sanitizers: ctest starts the
# costliest tests first, so a fresh build folder's run on two cores does not
# end with one long test running alone.
#
# GoogleTest's header is parsed once per build: the tests reuse it
# precompiled from orvex_gtest_pch, a test executable with nothing else, so
# its flags are those of a test. A test built with other code generation
# flags parses the header as before. Only in GCC builds without
# optimization (Debug): clang refuses, rather than passes over, a header
# made with other macros, and with optimization GCC 12 reports the standard
# library's false -Warray-bounds hits through a precompiled header as if
# they were in the test.
find_package(GTest QUIET)
option(ORVEX_TEST_PCH "Tests reuse one precompiled GoogleTest header (GCC Debug builds)" ON)
function(orvex_test name)
  cmake_parse_arguments(ARG "" "COST" "SOURCES;LIBS;DEPENDS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orvex_common orvex_platform GTest::gtest GTest::gtest_main ${ARG_LIBS})
  orvex_target_defaults(${name})
  if(ORVEX_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    if(NOT TARGET orvex_gtest_pch)
      add_executable(orvex_gtest_pch EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/GTestPch.cpp)
      target_link_libraries(orvex_gtest_pch PRIVATE orvex_common orvex_platform GTest::gtest GTest::gtest_main)
      orvex_target_defaults(orvex_gtest_pch)
      target_precompile_headers(orvex_gtest_pch PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>")
    endif()
    target_precompile_headers(${name} REUSE_FROM orvex_gtest_pch)
    set_target_properties(${name} PROPERTIES PCH_WARN_INVALID OFF)
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ORVEX_FIXTURES=${ORVEX_FIXTURES_DIR};ORVEX_TEST_DATA=${CMAKE_SOURCE_DIR}/tests"
    TIMEOUT 600)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# Fixtures made by tools/make-fixtures.sh; tests find them through
# ORVEX_FIXTURES.
set(ORVEX_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/fixtures" CACHE PATH "Folder of generated test media")

# orvex_fuzz(name SOURCES ... [SEEDS folder]): a fuzz target defining
# LLVMFuzzerTestOneInput. With ORVEX_FUZZ (clang) it is a libFuzzer binary,
# registered as a test (label fuzz) that fuzzes for ORVEX_FUZZ_SECONDS from
# its seeds; what it learns goes to fuzz/corpus/<name> in the build folder
# (never into the seed folder) and a crashing input to fuzz/artifacts/. The
# target fuzz_targets builds them all. Otherwise it is built with a small
# driver and registered as a test that runs the seeds and a fixed number of
# mutations of them, so every test run (and the sanitizer runs) exercises it.
set(ORVEX_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs as a test in a libFuzzer build")
function(orvex_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEEDS;DEPENDS" ${ARGN})
  if(ORVEX_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    if(NOT TARGET fuzz_targets)
      add_custom_target(fuzz_targets)
    endif()
    add_dependencies(fuzz_targets ${name})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz/corpus/${name})
    set(artifacts ${CMAKE_BINARY_DIR}/fuzz/artifacts)
    add_test(NAME ${name}_folders COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus} ${artifacts})
    set_tests_properties(${name}_folders PROPERTIES FIXTURES_SETUP ${name}_folders LABELS fuzz)
    # A single input running over 25 s counts as a hang.
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${ORVEX_FUZZ_SECONDS} -timeout=25
      -print_final_stats=1 -artifact_prefix=${artifacts}/${name}- ${corpus} ${ARG_SEEDS})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "ORVEX_FIXTURES=${ORVEX_FIXTURES_DIR}"
      TIMEOUT 600 LABELS fuzz FIXTURES_REQUIRED ${name}_folders)
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzDriver.cpp)
    add_test(NAME ${name} COMMAND ${name} ${ARG_SEEDS})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "ORVEX_FIXTURES=${ORVEX_FIXTURES_DIR}" TIMEOUT 600 LABELS fuzz)
  endif()
  target_link_libraries(${name} PRIVATE orvex_common orvex_platform ${ARG_LIBS})
  orvex_target_defaults(${name})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
endfunction()
