// SPDX-License-Identifier: MIT
// CRC-32 throughput on a 256 MiB buffer, one thread, medians of several
// rounds: every kernel of ours, the engine's CalculateFile on a cached file,
// and zlib, libdeflate, ISA-L and a plain read of the buffer as references.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <isa-l/crc.h>
#include <libdeflate.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "common/crc32_kernels.h"
#include "common/karumia_crc.h"

namespace kernels = karumia::common::crc32kernels;

namespace {

constexpr std::size_t kBytes = 256u << 20;
constexpr int kRounds = 9;

struct Contender {
    Contender(const char* n, std::function<std::uint32_t()> r, bool c = true)
        : name(n)
        , run(std::move(r))
        , checked(c)
    {
    }
    const char* name;
    std::function<std::uint32_t()> run;
    std::vector<double> rates; // GB/s, 10^9 bytes per second
    std::uint32_t result = 0;
    bool checked; // its result must equal zlib's

    double median()
    {
        std::nth_element(rates.begin(), rates.begin() + kRounds / 2, rates.end());
        return rates[kRounds / 2];
    }
};

// Each round runs every contender once, so a busy moment of the machine
// falls on all of them alike; the medians are reported.
void measure(std::vector<Contender>& contenders, std::size_t bytes)
{
    for (int round = 0; round < kRounds; ++round)
        for (auto& c : contenders) {
            const auto start = std::chrono::steady_clock::now();
            c.result = c.run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            c.rates.push_back(static_cast<double>(bytes) / took.count() / 1e9);
        }
}

// Reads every 64-bit word once; the compiler may not drop the loads.
std::uint32_t plainRead(const std::uint8_t* p, std::size_t n)
{
    const auto* words = reinterpret_cast<const std::uint64_t*>(p);
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    for (std::size_t i = 0; i + 4 <= n / 8; i += 4) {
        a ^= words[i];
        b ^= words[i + 1];
        c ^= words[i + 2];
        d ^= words[i + 3];
    }
    const std::uint64_t all = a ^ b ^ c ^ d;
    return static_cast<std::uint32_t>(all ^ (all >> 32));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::uint8_t> buffer(kBytes);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kBytes; i += 8) {
        const std::uint64_t v = rng();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, buffer.data() + i);
    }
    const std::uint8_t* p = buffer.data();

    karumia::common::Karumia_CRC crc;
    std::vector<Contender> contenders;
    contenders.emplace_back(
        "zlib", [&] { return static_cast<std::uint32_t>(crc32_z(0, p, kBytes)); });
    contenders.emplace_back("libdeflate", [&] { return libdeflate_crc32(0, p, kBytes); });
    contenders.emplace_back("isal", [&] { return crc32_gzip_refl(0, p, kBytes); });
    contenders.emplace_back(
        "memread", [&] { return plainRead(p, kBytes); }, false);
    contenders.emplace_back("ours", [&] {
        return static_cast<std::uint32_t>(
            crc.CalculateBytes(std::span<const std::uint8_t>(p, kBytes)));
    });
    for (auto kernel : { kernels::Kernel::Table, kernels::Kernel::Slice16,
             kernels::Kernel::Clmul128, kernels::Kernel::Clmul512 }) {
        if (kernels::isAvailable(kernel))
            contenders.emplace_back(kernels::kernelName(kernel),
                [kernel, p] { return ~kernels::update(kernel, 0xFFFFFFFF, p, kBytes); });
    }
    measure(contenders, kBytes);

    const std::uint32_t expected = contenders[0].result;
    bool exact = true;
    for (auto& c : contenders)
        exact = exact && (!c.checked || c.result == expected);
    for (std::size_t i = 5; i < contenders.size(); ++i)
        std::printf("crc32_kernel name=%s gbps=%.2f exact=%d\n", contenders[i].name,
            contenders[i].median(), contenders[i].result == expected ? 1 : 0);

    // CalculateFile on a file in the page cache: bounded memory, read in pieces.
    QTemporaryDir dir;
    QFile file(dir.filePath("data.bin"));
    if (dir.isValid() && file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char*>(p), kBytes) == static_cast<qint64>(kBytes)) {
        file.close();
        std::vector<Contender> files;
        files.emplace_back("file", [&] {
            const auto v = crc.CalculateFile(file.fileName());
            const auto* n = std::get_if<std::int32_t>(&v);
            return n ? static_cast<std::uint32_t>(*n) : 0u;
        });
        measure(files, kBytes);
        std::printf("crc32_file ours=%.2f exact=%d\n", files[0].median(),
            files[0].result == expected ? 1 : 0);
        exact = exact && files[0].result == expected;
    }

    std::printf("crc32_check kernel=%s exact=%d value=%08x\n",
        kernels::kernelName(kernels::bestKernel()), exact ? 1 : 0, expected);
    std::printf("crc32 ours=%.2f zlib=%.2f libdeflate=%.2f isal=%.2f memread=%.2f\n",
        contenders[4].median(), contenders[0].median(), contenders[1].median(),
        contenders[2].median(), contenders[3].median());
    return exact ? 0 : 1;
}
