# SPDX-License-Identifier: MIT
# The colour and file-open dialogs and the shell's "open".
target_sources(karumia_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell.cpp)
