# SPDX-License-Identifier: MIT
karumia_add_test(profile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS karumia_platform)
karumia_add_test(base_pieces_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_pieces_test.cpp
  LIBS karumia_platform)
karumia_add_test(file_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_names_test.cpp
  LIBS karumia_platform)
karumia_add_test(outline_zoom_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/outline_zoom_test.cpp
  LIBS karumia_platform)
karumia_add_test(outline_zoom_xvfb_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/outline_zoom_xvfb_test.cpp
  LIBS karumia_platform LABELS xvfb)
