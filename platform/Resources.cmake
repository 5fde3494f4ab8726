# The resource reader (Resources.cpp) decodes images with libpng.
find_package(PNG REQUIRED)
target_link_libraries(orvex_platform PRIVATE PNG::PNG)
