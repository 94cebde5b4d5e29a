# SPDX-License-Identifier: MIT
# Cmd_Slide starts a show of the listed files.
target_link_libraries(karumia_browser PRIVATE karumia_slideshow)
