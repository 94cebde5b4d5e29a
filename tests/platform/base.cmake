# SPDX-License-Identifier: MIT
karumia_add_test(profile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS karumia_platform)
find_package(Qt6 REQUIRED COMPONENTS Test)
karumia_add_test(base_pieces_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_pieces_test.cpp
  LIBS karumia_platform Qt6::Test)
karumia_add_test(file_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_names_test.cpp
  LIBS karumia_platform)
