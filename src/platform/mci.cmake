# SPDX-License-Identifier: MIT
# The multimedia layer is its own library, so that only what plays sound links
# the audio libraries.
add_library(karumia_mci STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mci.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mci_real.cpp)
target_link_libraries(karumia_mci PUBLIC karumia_platform)
