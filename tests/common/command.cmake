# SPDX-License-Identifier: MIT
find_package(Qt6 REQUIRED COMPONENTS Test)
karumia_add_test(command_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_test.cpp
  LIBS karumia_command Qt6::Test)
karumia_add_test(command_skin_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_skin_test.cpp
  LIBS karumia_command Qt6::Test)
