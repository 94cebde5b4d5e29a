# SPDX-License-Identifier: MIT
if(TARGET karumia_appsettings)
  set(karumia_slide_test_settings "")
else()
  set(karumia_slide_test_settings ${CMAKE_CURRENT_LIST_DIR}/app_settings_for_tests.cpp)
endif()
karumia_add_test(frame_compose_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_compose_test.cpp ${karumia_slide_test_settings}
  LIBS karumia_slideshow)
karumia_add_test(read_ahead_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/read_ahead_test.cpp ${karumia_slide_test_settings}
  LIBS karumia_slideshow)
karumia_add_test(slide_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/slide_window_test.cpp ${karumia_slide_test_settings}
  LIBS karumia_slideshow karumia_surfaces karumia_music)
# A real show takes the whole screen of the shared X server and reads it back,
# so it runs alone.
add_executable(slide_show_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/slide_show_xvfb_test.cpp
               ${karumia_slide_test_settings})
target_link_libraries(slide_show_xvfb_test PRIVATE karumia_testmain karumia_slideshow
                      karumia_surfaces karumia_music)
add_test(NAME SlideShowOnX.FirstPictureTurnsInPlacedOnTheScreen COMMAND slide_show_xvfb_test)
set_tests_properties(SlideShowOnX.FirstPictureTurnsInPlacedOnTheScreen
                     PROPERTIES LABELS xvfb RESOURCE_LOCK karumia_x_screen TIMEOUT 120)

# The slideshow button of the browser, on a 1024 x 768 offscreen screen.
if(TARGET karumia_browser)
  add_executable(slide_command_test ${CMAKE_CURRENT_LIST_DIR}/slide_command_test.cpp)
  target_link_libraries(slide_command_test PRIVATE karumia_testmain karumia_browser
                        karumia_slideshow)
  target_include_directories(slide_command_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(slide_command_test
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/data/screen_1024x768.json"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endif()

# The real program: the slideshow button, a show on the screen, a click to end it.
if(TARGET karumia AND EXISTS ${PROJECT_SOURCE_DIR}/tests/e2e/x_session.cpp)
  find_package(X11 REQUIRED)
  add_executable(slide_e2e_test ${CMAKE_CURRENT_LIST_DIR}/slide_e2e_test.cpp
                 ${PROJECT_SOURCE_DIR}/tests/e2e/x_session.cpp)
  target_link_libraries(slide_e2e_test PRIVATE karumia_testmain X11::X11)
  target_include_directories(slide_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(slide_e2e_test PRIVATE KARUMIA_BINARY="$<TARGET_FILE:karumia>")
  add_dependencies(slide_e2e_test karumia)
  add_test(NAME SlideShowRun.FirstPictureIsPlacedByTheRuleAndAClickEndsTheShow
           COMMAND slide_e2e_test)
  set_tests_properties(SlideShowRun.FirstPictureIsPlacedByTheRuleAndAClickEndsTheShow
                       PROPERTIES LABELS xvfb RESOURCE_LOCK karumia_x_screen TIMEOUT 120)
endif()
