# SPDX-License-Identifier: MIT
# Device contexts and bitmaps, the picture loader, the picture box, and the
# pieces they stand on: non-blocking reads of regular files and CP932 text.
target_sources(karumia_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/codepage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_scans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_box.h)
