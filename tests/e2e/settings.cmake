# SPDX-License-Identifier: MIT
# The settings dialog in the real program; it compares the screen with the
# pictures under assets/.
add_executable(settings_e2e_test ${CMAKE_CURRENT_LIST_DIR}/settings_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x_session.cpp ${CMAKE_CURRENT_LIST_DIR}/x_session.h)
target_link_libraries(settings_e2e_test PRIVATE karumia_testmain X11::X11)
target_include_directories(settings_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(settings_e2e_test PRIVATE KARUMIA_BINARY="$<TARGET_FILE:karumia>"
  KARUMIA_ASSETS="${PROJECT_SOURCE_DIR}/assets")
add_dependencies(settings_e2e_test karumia)
add_test(NAME SettingsRun.DialogOpensAcceptsAnIntervalAndAColourTheShowUsesAndTheEndWrites
  COMMAND settings_e2e_test)
set_tests_properties(SettingsRun.DialogOpensAcceptsAnIntervalAndAColourTheShowUsesAndTheEndWrites
  PROPERTIES LABELS xvfb RESOURCE_LOCK karumia_x_screen TIMEOUT 120)
