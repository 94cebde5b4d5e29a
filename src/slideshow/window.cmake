# SPDX-License-Identifier: MIT
# karumia_slideshow: the window Karumia_slide, on the surfaces and the music module.
add_library(karumia_slideshow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/karumia_slide.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_ahead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_compose.cpp)
target_link_libraries(karumia_slideshow
  PUBLIC karumia_slideshow_rules karumia_platform Qt6::Widgets
  PRIVATE karumia_surfaces karumia_music $<TARGET_NAME_IF_EXISTS:karumia_appsettings>)
