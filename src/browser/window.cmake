# SPDX-License-Identifier: MIT
# The browser window. The karumia_main_*.cpp files hold the handlers that the
# thumbnail, slideshow and settings pieces fill in.
add_library(karumia_browser STATIC
  ${CMAKE_CURRENT_LIST_DIR}/karumia_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/karumia_main.h
  ${CMAKE_CURRENT_LIST_DIR}/karumia_main_thumbs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/karumia_main_slide.cpp
  ${CMAKE_CURRENT_LIST_DIR}/karumia_main_setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/karumia_main_viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/karumia_msg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/karumia_msg.h
  ${CMAKE_CURRENT_LIST_DIR}/desktop_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_controls.h
  ${CMAKE_CURRENT_LIST_DIR}/lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lists.h
  ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_list.h
  ${CMAKE_CURRENT_LIST_DIR}/layout.h)
target_link_libraries(karumia_browser PUBLIC karumia_appsettings karumia_command karumia_platform)
