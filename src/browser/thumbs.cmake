# SPDX-License-Identifier: MIT
# The thumbnail list and the preview: rules and pictures that need no window,
# then the passes and the item click added to the browser window.
add_library(karumia_thumbrules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/thumbnail_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thumbnail_cell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thumbnail_cache.cpp)
target_link_libraries(karumia_thumbrules PUBLIC karumia_platform)

# The passes need the checksum engine and the picture loader.
if(TARGET karumia_crc AND EXISTS ${PROJECT_SOURCE_DIR}/src/platform/picture.cpp)
  add_library(karumia_thumbpipeline STATIC
    ${CMAKE_CURRENT_LIST_DIR}/thumbnail_pipeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exif_thumbnail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exif_check.cpp)
  # libjpeg itself, for the cheap look at a photograph's top behind its Exif thumbnail.
  find_package(JPEG REQUIRED)
  target_link_libraries(karumia_thumbpipeline PUBLIC karumia_thumbrules karumia_crc PRIVATE JPEG::JPEG)
  if(TARGET karumia_browser)
    target_link_libraries(karumia_browser PUBLIC karumia_thumbpipeline)
  endif()
endif()
