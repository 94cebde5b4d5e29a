# SPDX-License-Identifier: MIT
# The browser window on an offscreen screen of 1024 x 768 at 96 dpi.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(karumia_main_test ${CMAKE_CURRENT_LIST_DIR}/karumia_main_test.cpp)
target_link_libraries(karumia_main_test PRIVATE karumia_testmain karumia_browser Qt6::Test)
target_include_directories(karumia_main_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
gtest_discover_tests(karumia_main_test
  PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/data/screen_1024x768.json"
  DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST)
# The same window where the platform frames its windows.
gtest_discover_tests(karumia_main_test
  TEST_PREFIX framed.
  TEST_FILTER "BrowserWindow.Framed*"
  PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/data/screen_1024x768_framed.json"
  DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST)
