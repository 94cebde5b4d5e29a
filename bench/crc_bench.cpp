// SPDX-License-Identifier: MIT
// CRC-32 throughput on a 256 MiB buffer, one thread, medians of several
// rounds: every kernel of ours beside ISA-L's path for the same CPU kind, the
// engine's CalculateFile on a cached file, and zlib, libdeflate, ISA-L and a
// plain read of the buffer as references.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include <isa-l/crc.h>
#include <libdeflate.h>
#include <zlib.h>

// ISA-L's own paths, which its dispatcher picks by CPU: by8 with SSE, by8_02
// with AVX (what it runs on a CPU without AVX-512), by16_10 with AVX-512.
extern "C" {
std::uint32_t crc32_gzip_refl_by8(std::uint32_t, const unsigned char*, std::uint64_t);
std::uint32_t crc32_gzip_refl_by8_02(std::uint32_t, const unsigned char*, std::uint64_t);
std::uint32_t crc32_gzip_refl_by16_10(std::uint32_t, const unsigned char*, std::uint64_t);
}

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

using IsalCrc = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::uint64_t);

// The path ISA-L's own dispatcher takes on a CPU whose best kernel of ours is
// kernel: by16_10 needs AVX-512, by8_02 AVX, by8 SSE; without PCLMULQDQ, its
// dispatcher's choice stands.
struct IsalPath {
    const char* name;
    IsalCrc crc;
};

IsalPath isalPathFor(kernels::Kernel kernel)
{
    switch (kernel) {
    case kernels::Kernel::Clmul512:
        return { "isal_by16_10", crc32_gzip_refl_by16_10 };
    case kernels::Kernel::Clmul256:
    case kernels::Kernel::Clmul128Avx:
        return { "isal_by8_02", crc32_gzip_refl_by8_02 };
    case kernels::Kernel::Clmul128:
        return { "isal_by8", crc32_gzip_refl_by8 };
    case kernels::Kernel::Table:
    case kernels::Kernel::Slice16:
        break;
    }
    return { "isal", crc32_gzip_refl };
}

bool isVector(kernels::Kernel kernel)
{
    return kernel != kernels::Kernel::Table && kernel != kernels::Kernel::Slice16;
}

} // namespace

// crc_bench [--kernel=NAME]: NAME forces our engine onto that kernel and ISA-L
// onto the path it takes on a CPU whose best kernel of ours is NAME, so that
// the last line shows the other machine kind.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::optional<kernels::Kernel> forced;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--kernel=")) {
            forced = kernels::kernelNamed(arg.substr(9));
            if (!forced || !kernels::forceKernel(forced)) {
                std::fprintf(stderr, "crc_bench: this CPU has no kernel %s\n", argv[i] + 9);
                return 2;
            }
        }
    }
    const kernels::Kernel kernel = kernels::activeKernel();
    const IsalCrc isal = forced ? isalPathFor(kernel).crc : crc32_gzip_refl;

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
    contenders.emplace_back("isal", [&] { return isal(0, p, kBytes); });
    contenders.emplace_back(
        "memread", [&] { return plainRead(p, kBytes); }, false);
    contenders.emplace_back("ours", [&] {
        return static_cast<std::uint32_t>(
            crc.CalculateBytes(std::span<const std::uint8_t>(p, kBytes)));
    });
    std::vector<std::pair<kernels::Kernel, std::size_t>> ourKernels;
    for (auto k : kernels::kAllKernels) {
        if (!kernels::isAvailable(k))
            continue;
        ourKernels.emplace_back(k, contenders.size());
        contenders.emplace_back(
            kernels::kernelName(k), [k, p] { return ~kernels::update(k, 0xFFFFFFFF, p, kBytes); });
    }
    // ISA-L's path for each machine kind this CPU can stand in for.
    std::vector<std::pair<std::string_view, std::size_t>> isalPaths;
    for (const auto& [k, index] : ourKernels) {
        const IsalPath path = isalPathFor(k);
        if (!isVector(k)
            || std::ranges::any_of(isalPaths, [&](auto& e) { return e.first == path.name; }))
            continue;
        isalPaths.emplace_back(path.name, contenders.size());
        contenders.emplace_back(path.name, [crc = path.crc, p] { return crc(0, p, kBytes); });
    }
    measure(contenders, kBytes);

    const std::uint32_t expected = contenders[0].result;
    bool exact = true;
    for (auto& c : contenders)
        exact = exact && (!c.checked || c.result == expected);
    for (const auto& [k, index] : ourKernels)
        std::printf("crc32_kernel name=%s gbps=%.2f exact=%d\n", contenders[index].name,
            contenders[index].median(), contenders[index].result == expected ? 1 : 0);
    // Our kernel against ISA-L's path on a CPU where both are the best.
    for (const auto& [k, index] : ourKernels) {
        if (!isVector(k))
            continue;
        const auto path = std::ranges::find_if(
            isalPaths, [&](auto& e) { return e.first == isalPathFor(k).name; });
        std::printf("crc32_kind kernel=%s ours=%.2f isal=%.2f isal_path=%s libdeflate=%.2f\n",
            kernels::kernelName(k), contenders[index].median(), contenders[path->second].median(),
            contenders[path->second].name, contenders[1].median());
    }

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

    std::printf("crc32_check kernel=%s isal_path=%s exact=%d value=%08x\n",
        kernels::kernelName(kernel), forced ? isalPathFor(kernel).name : "isal", exact ? 1 : 0,
        expected);
    std::printf("crc32 ours=%.2f zlib=%.2f libdeflate=%.2f isal=%.2f memread=%.2f\n",
        contenders[4].median(), contenders[0].median(), contenders[1].median(),
        contenders[2].median(), contenders[3].median());
    return exact ? 0 : 1;
}
