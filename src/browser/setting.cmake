# SPDX-License-Identifier: MIT
# Cmd_Setting opens the slideshow settings dialog.
target_link_libraries(karumia_browser PRIVATE karumia_settings)
