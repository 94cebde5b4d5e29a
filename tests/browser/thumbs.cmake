# SPDX-License-Identifier: MIT
karumia_add_test(thumbnail_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/thumbnail_cell_test.cpp
  LIBS karumia_thumbrules)

if(TARGET karumia_thumbpipeline)
  add_library(karumia_thumbfixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/thumbnail_fixtures.cpp)
  target_include_directories(karumia_thumbfixtures PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(karumia_thumbfixtures PUBLIC Qt6::Gui karumia_platform)
  karumia_add_test(thumbnail_pipeline_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_pipeline_test.cpp ${CMAKE_CURRENT_LIST_DIR}/exif_thumbnail_test.cpp
    LIBS karumia_thumbpipeline karumia_thumbfixtures)
endif()

if(TARGET karumia_thumbpipeline AND TARGET karumia_browser)
  # The real browser window on the offscreen screen of 1024 x 768 its own tests use.
  add_executable(karumia_main_thumbs_test ${CMAKE_CURRENT_LIST_DIR}/karumia_main_thumbs_test.cpp)
  target_link_libraries(karumia_main_thumbs_test PRIVATE karumia_testmain karumia_browser karumia_thumbfixtures)
  target_include_directories(karumia_main_thumbs_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(karumia_main_thumbs_test
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/data/screen_1024x768.json"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endif()

if(TARGET karumia_thumbpipeline AND TARGET karumia_browser)
  karumia_add_test(thumbs_screenshot_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbs_screenshot_test.cpp
    LIBS karumia_browser karumia_thumbfixtures Qt6::Test
    LABELS xvfb)
endif()

if(TARGET karumia AND EXISTS ${PROJECT_SOURCE_DIR}/tests/e2e/x_session.cpp)
  find_package(X11 REQUIRED)
  add_executable(thumbs_e2e_test ${CMAKE_CURRENT_LIST_DIR}/thumbs_e2e_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/e2e/x_session.cpp)
  target_include_directories(thumbs_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(thumbs_e2e_test PRIVATE karumia_testmain X11::X11)
  target_compile_definitions(thumbs_e2e_test PRIVATE KARUMIA_BINARY="$<TARGET_FILE:karumia>")
  add_dependencies(thumbs_e2e_test karumia)
  gtest_discover_tests(thumbs_e2e_test
    PROPERTIES LABELS xvfb RESOURCE_LOCK karumia_x_screen
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endif()

if(TARGET karumia_thumbpipeline AND TARGET karumia_browser)
  # The window as a user meets it, on a 1024 x 768 screen.
  add_executable(desktop_ui_test ${CMAKE_CURRENT_LIST_DIR}/desktop_ui_test.cpp)
  target_link_libraries(desktop_ui_test PRIVATE karumia_testmain karumia_browser karumia_thumbfixtures Qt6::Test)
  target_include_directories(desktop_ui_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(desktop_ui_test
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/data/screen_1024x768.json"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  # The same logical screen with two device pixels to each logical one.
  add_executable(browser_hidpi_test ${CMAKE_CURRENT_LIST_DIR}/browser_hidpi_test.cpp)
  target_link_libraries(browser_hidpi_test PRIVATE karumia_testmain karumia_browser karumia_thumbfixtures Qt6::Test)
  target_include_directories(browser_hidpi_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The scale factor goes in through the launcher: a second variable in the
  # discovered tests' ENVIRONMENT would be split off as a property of its own.
  set_target_properties(browser_hidpi_test PROPERTIES CROSSCOMPILING_EMULATOR "env;QT_SCALE_FACTOR=2")
  gtest_discover_tests(browser_hidpi_test
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/data/screen_2048x1536.json"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endif()
