# SPDX-License-Identifier: MIT
# crc_bench: CRC-32 throughput of our engine beside the references.
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBISAL REQUIRED IMPORTED_TARGET libisal)
add_executable(crc_bench ${CMAKE_CURRENT_LIST_DIR}/crc_bench.cpp)
target_link_libraries(crc_bench PRIVATE karumia_crc ZLIB::ZLIB PkgConfig::LIBDEFLATE PkgConfig::LIBISAL)
set_target_properties(crc_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
