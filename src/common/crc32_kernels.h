// SPDX-License-Identifier: MIT
// CRC-32/ISO-HDLC register updates over long buffers: the byte-at-a-time table
// as the reference, slicing-by-16, and carry-less-multiply folding over 128-bit,
// 256-bit and 512-bit registers, chosen at run time by what the CPU offers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace karumia::common::crc32kernels {

// Clmul128 and Clmul128Avx are one fold in the SSE and in the VEX encoding;
// Clmul256 needs VPCLMULQDQ with AVX2, Clmul512 VPCLMULQDQ with AVX-512.
enum class Kernel { Table, Slice16, Clmul128, Clmul128Avx, Clmul256, Clmul512 };
inline constexpr Kernel kAllKernels[] = { Kernel::Table, Kernel::Slice16, Kernel::Clmul128,
    Kernel::Clmul128Avx, Kernel::Clmul256, Kernel::Clmul512 };

// The standard reflected table of polynomial 0xEDB88320.
extern const std::array<std::uint32_t, 256> kTable;

bool isAvailable(Kernel kernel);
// The fastest kernel this CPU runs, chosen once.
Kernel bestKernel();
// The kernel update() without a kernel uses: the best one, unless forced.
Kernel activeKernel();
// Makes every engine of the process use kernel, as on a CPU whose best path it
// is (benchmarks, tests); nullopt goes back to the best. False, and nothing
// changed, for a kernel this CPU does not run.
bool forceKernel(std::optional<Kernel> kernel);
const char* kernelName(Kernel kernel);
std::optional<Kernel> kernelNamed(std::string_view name);

// Feeds n bytes into the raw register (the value before the final XOR) and
// returns the new register. Every kernel gives the result of the table.
std::uint32_t update(Kernel kernel, std::uint32_t reg, const std::uint8_t* data, std::size_t n);
std::uint32_t update(std::uint32_t reg, const std::uint8_t* data, std::size_t n);

} // namespace karumia::common::crc32kernels
