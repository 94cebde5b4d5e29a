# SPDX-License-Identifier: MIT
# The double-click of LVPic opens the full-size viewer.
target_link_libraries(karumia_browser PRIVATE karumia_viewer)
