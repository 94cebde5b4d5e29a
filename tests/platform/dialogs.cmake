# SPDX-License-Identifier: MIT
find_package(Qt6 REQUIRED COMPONENTS Test)
karumia_add_test(dialogs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp
  LIBS karumia_platform Qt6::Test)
