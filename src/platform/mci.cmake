# SPDX-License-Identifier: MIT
# The multimedia layer is its own library, so that only what plays sound links
# the audio libraries.
pkg_check_modules(KARUMIA_AUDIO REQUIRED IMPORTED_TARGET sdl2 sndfile libcdio
  libcdio_cdda libcdio_paranoia)
add_library(karumia_mci STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mci.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mci_real.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mci_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mci_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mci_paranoia.cpp)
target_link_libraries(karumia_mci PUBLIC karumia_platform PRIVATE PkgConfig::KARUMIA_AUDIO)
