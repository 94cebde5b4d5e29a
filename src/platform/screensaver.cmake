# SPDX-License-Identifier: MIT
# Holding off the screensaver during a show: D-Bus, else the X11 screen saver extension.
target_sources(karumia_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/screensaver.cpp)
target_link_libraries(karumia_platform PUBLIC Qt6::DBus)
pkg_check_modules(KARUMIA_XSS IMPORTED_TARGET x11 xscrnsaver)
if(KARUMIA_XSS_FOUND)
  target_link_libraries(karumia_platform PRIVATE PkgConfig::KARUMIA_XSS)
  target_compile_definitions(karumia_platform PRIVATE KARUMIA_HAVE_XSS)
endif()
