# SPDX-License-Identifier: MIT
# AppSettings, the rules of the settings file and the path functions: no widgets.
add_library(karumia_appsettings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/karumia_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_file.cpp)
target_link_libraries(karumia_appsettings PUBLIC karumia_platform)
