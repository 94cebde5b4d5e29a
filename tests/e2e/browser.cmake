# SPDX-License-Identifier: MIT
# The runs share the one X screen (the end button is clicked by position), so
# they take turns.
find_package(X11 REQUIRED)
add_executable(browser_e2e_test ${CMAKE_CURRENT_LIST_DIR}/browser_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x_session.cpp ${CMAKE_CURRENT_LIST_DIR}/x_session.h)
target_link_libraries(browser_e2e_test PRIVATE karumia_testmain X11::X11)
target_compile_definitions(browser_e2e_test PRIVATE KARUMIA_BINARY="$<TARGET_FILE:karumia>")
add_dependencies(browser_e2e_test karumia)
gtest_discover_tests(browser_e2e_test
  PROPERTIES LABELS xvfb RESOURCE_LOCK karumia_x_screen
  DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST)
