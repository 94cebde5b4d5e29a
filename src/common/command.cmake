# SPDX-License-Identifier: MIT
add_library(karumia_command STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command.h
  ${CMAKE_CURRENT_LIST_DIR}/skin_geometry.h)
target_link_libraries(karumia_command PUBLIC karumia_platform)
# The six skin pictures travel inside the program, so a button never depends
# on files beside it.
qt_add_resources(karumia_command command_skins
  PREFIX /skins
  BASE ${PROJECT_SOURCE_DIR}/assets/skins
  FILES
    ${PROJECT_SOURCE_DIR}/assets/skins/Normal.png
    ${PROJECT_SOURCE_DIR}/assets/skins/HighLight.png
    ${PROJECT_SOURCE_DIR}/assets/skins/Pressed.png
    ${PROJECT_SOURCE_DIR}/assets/skins/Disable.png
    ${PROJECT_SOURCE_DIR}/assets/skins/Selected.png
    ${PROJECT_SOURCE_DIR}/assets/skins/HighLightSelect.png)
