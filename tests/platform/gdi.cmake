# SPDX-License-Identifier: MIT
find_package(Qt6 REQUIRED COMPONENTS Test)
karumia_add_test(gdi_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_test.cpp LIBS karumia_platform)
karumia_add_test(picture_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_test.cpp LIBS karumia_platform)
karumia_add_test(picture_box_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_box_test.cpp LIBS karumia_platform)
karumia_add_test(desktop_capture_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_capture_test.cpp
  LIBS karumia_platform Qt6::Test LABELS xvfb)
