# SPDX-License-Identifier: MIT
karumia_add_test(surfaces_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/surfaces_test.cpp LIBS karumia_surfaces)
