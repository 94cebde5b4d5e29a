# SPDX-License-Identifier: MIT
if(TARGET karumia_appsettings)
  set(karumia_slide_test_settings "")
else()
  set(karumia_slide_test_settings ${CMAKE_CURRENT_LIST_DIR}/app_settings_for_tests.cpp)
endif()
karumia_add_test(slide_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/slide_window_test.cpp ${karumia_slide_test_settings}
  LIBS karumia_slideshow karumia_surfaces karumia_music)
karumia_add_test(slide_show_xvfb_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/slide_show_xvfb_test.cpp ${karumia_slide_test_settings}
  LIBS karumia_slideshow karumia_surfaces karumia_music
  LABELS xvfb)
