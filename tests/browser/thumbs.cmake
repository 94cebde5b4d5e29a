# SPDX-License-Identifier: MIT
karumia_add_test(thumbnail_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/thumbnail_cell_test.cpp
  LIBS karumia_thumbrules)

if(TARGET karumia_thumbpipeline)
  add_library(karumia_thumbfixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/thumbnail_fixtures.cpp)
  target_include_directories(karumia_thumbfixtures PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(karumia_thumbfixtures PUBLIC Qt6::Gui)
  karumia_add_test(thumbnail_pipeline_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_pipeline_test.cpp ${CMAKE_CURRENT_LIST_DIR}/exif_thumbnail_test.cpp
    LIBS karumia_thumbpipeline karumia_thumbfixtures)
endif()
