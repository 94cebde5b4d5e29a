# SPDX-License-Identifier: MIT
karumia_add_test(thumbnail_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/thumbnail_cell_test.cpp
  LIBS karumia_thumbrules)
