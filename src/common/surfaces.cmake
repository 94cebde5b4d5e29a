# SPDX-License-Identifier: MIT
# karumia_surfaces: clsPicture, the two memory picture surfaces and their loader.
add_library(karumia_surfaces STATIC ${CMAKE_CURRENT_LIST_DIR}/surfaces.cpp)
target_link_libraries(karumia_surfaces PUBLIC karumia_platform)
