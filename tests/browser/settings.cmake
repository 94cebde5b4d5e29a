# SPDX-License-Identifier: MIT
karumia_add_test(settings_file_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_file_test.cpp
  LIBS karumia_appsettings)
target_compile_definitions(settings_file_test PRIVATE
  KARUMIA_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
