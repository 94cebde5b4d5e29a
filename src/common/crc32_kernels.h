// SPDX-License-Identifier: MIT
// CRC-32/ISO-HDLC register updates over long buffers: the byte-at-a-time table
// as the reference, slicing-by-16, and carry-less-multiply folding over 128-bit
// and 512-bit registers, chosen at run time by what the CPU offers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace karumia::common::crc32kernels {

enum class Kernel { Table, Slice16, Clmul128, Clmul512 };

// The standard reflected table of polynomial 0xEDB88320.
extern const std::array<std::uint32_t, 256> kTable;

bool isAvailable(Kernel kernel);
// The fastest kernel this CPU runs, chosen once.
Kernel bestKernel();
const char* kernelName(Kernel kernel);

// Feeds n bytes into the raw register (the value before the final XOR) and
// returns the new register. Every kernel gives the result of the table.
std::uint32_t update(Kernel kernel, std::uint32_t reg, const std::uint8_t* data, std::size_t n);
std::uint32_t update(std::uint32_t reg, const std::uint8_t* data, std::size_t n);

} // namespace karumia::common::crc32kernels
