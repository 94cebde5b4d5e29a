# SPDX-License-Identifier: MIT
add_library(karumia_command STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command.h)
target_link_libraries(karumia_command PUBLIC karumia_platform)
