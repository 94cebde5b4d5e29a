# SPDX-License-Identifier: MIT
# karumia_crc: the checksum engine and its CRC-32 kernels.
add_library(karumia_crc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/karumia_crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc32_kernels.cpp)
target_link_libraries(karumia_crc PUBLIC karumia_platform)
