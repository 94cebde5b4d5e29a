# SPDX-License-Identifier: MIT
find_package(ZLIB REQUIRED)
karumia_add_test(karumia_crc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/karumia_crc_test.cpp
  LIBS karumia_crc ZLIB::ZLIB)
