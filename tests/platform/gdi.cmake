# SPDX-License-Identifier: MIT
find_package(Qt6 REQUIRED COMPONENTS Test)
karumia_add_test(gdi_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_test.cpp LIBS karumia_platform)
karumia_add_test(picture_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_test.cpp LIBS karumia_platform)
karumia_add_test(picture_box_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_box_test.cpp LIBS karumia_platform)
# The capture looks at the whole shared X screen, so no other window may open
# meanwhile: it runs alone.
add_executable(desktop_capture_test ${CMAKE_CURRENT_LIST_DIR}/desktop_capture_test.cpp)
target_link_libraries(desktop_capture_test PRIVATE karumia_testmain karumia_platform Qt6::Test)
gtest_discover_tests(desktop_capture_test
  PROPERTIES LABELS xvfb RUN_SERIAL TRUE
  DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST)
# Qt's minimal platform refuses screen captures, as Wayland does.
add_executable(desktop_fallback_test ${CMAKE_CURRENT_LIST_DIR}/desktop_fallback_test.cpp)
target_link_libraries(desktop_fallback_test PRIVATE karumia_testmain karumia_platform)
gtest_discover_tests(desktop_fallback_test
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=minimal"
  DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST)
