// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/crc32_kernels.h"
#include "common/karumia_crc.h"
#include "platform/text/codepage.h"

using karumia::common::ByteArray;
using karumia::common::CrcValue;
using karumia::common::Karumia_CRC;
namespace kernels = karumia::common::crc32kernels;

namespace {

// Takes ints so that values above 127, such as 0x90, can be written in braces without a narrowing
// error; the cast keeps their bit pattern.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// The independent reference for the kernels. With a null buffer crc32_z returns the starting
// value, and the second call then runs over the whole buffer. uLong may be wider than 32 bits,
// hence the cast.
std::uint32_t zlibCrc(const std::uint8_t* p, std::size_t n)
{
    uLong c = crc32_z(0, nullptr, 0);
    return static_cast<std::uint32_t>(crc32_z(c, p, n));
}

// True when the file opened and took the full length; empty data passes too, as 0 bytes written
// equal a size of 0. The file is flushed and closed when f goes out of scope, before the caller
// reads it.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Root reads every file whatever its mode; checking as an ordinary user shows
// what a user of the program sees. The file-system uid is per thread.
class AsOrdinaryUser {
public:
    // Changes the uid used for file access and leaves the effective uid alone, so the destructor
    // can go back to 0. In a run that is not root's, both do nothing.
    AsOrdinaryUser()
        : m_wasRoot(geteuid() == 0)
    {
        if (m_wasRoot)
            setfsuid(65534);
    }
    ~AsOrdinaryUser()
    {
        if (m_wasRoot)
            setfsuid(0);
    }

private:
    bool m_wasRoot;
};

} // namespace

// In this bit-reversed table entry 128 is the polynomial itself: 0x80 shifted right seven times
// leaves 1, and the eighth step shifts that out and XORs the polynomial into 0. Entry 0 has no bit
// to shift out and stays 0.
TEST(Crc32Kernels, TableHoldsTheStandardEntries)
{
    EXPECT_EQ(kernels::kTable[0], 0u);
    EXPECT_EQ(kernels::kTable[1], 0x77073096u);
    EXPECT_EQ(kernels::kTable[128], 0xEDB88320u);
    EXPECT_EQ(kernels::kTable[255], 0x2D02EF8Du);
}

// Every kernel this CPU runs gives zlib's CRC over buffers of many lengths
// and alignments, from several starting registers.
TEST(Crc32Kernels, EveryKernelMatchesZlib)
{
    // A fixed seed gives the same bytes in each run, so a failing length can be reproduced.
    std::mt19937 rng(20240601);
    // The 64 spare bytes make room for the offset below: at most 63 + 70000 bytes are touched.
    std::vector<std::uint8_t> buffer(70000 + 64);
    for (auto& b : buffer)
        b = static_cast<std::uint8_t>(rng());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1100; ++n)
        lengths.push_back(n);
    // Past every kernel's wide-loop threshold and its tail loops, in odd steps.
    for (std::size_t n = 1101; n <= 6000; n += 13)
        lengths.push_back(n);
    for (std::size_t n : { 2047u, 2048u, 2049u, 4095u, 4096u, 8191u, 65536u, 65599u, 70000u })
        lengths.push_back(n);
    for (auto kernel : kernels::kAllKernels) {
        // Running a kernel whose instructions the CPU lacks would kill the test program.
        if (!kernels::isAvailable(kernel))
            continue;
        SCOPED_TRACE(kernels::kernelName(kernel));
        for (std::size_t n : lengths) {
            // Ties the alignment to the length, so the run of lengths from 0 to 1100 goes through
            // the 64 offsets many times over.
            const std::size_t offset = n % 64;
            const std::uint8_t* p = buffer.data() + offset;
            // update works on the raw register: it starts at all ones and is complemented at the
            // end. For length 0 this gives ~0xFFFFFFFF = 0, which is zlib's answer as well.
            ASSERT_EQ(~kernels::update(kernel, 0xFFFFFFFF, p, n), zlibCrc(p, n)) << "length " << n;
        }
        // A running register carries over: two pieces equal one.
        const std::uint8_t* p = buffer.data() + 3;
        // The register goes into the second call as it came out; complementing it between the
        // pieces would break the join. 5000 + 60000 bytes must equal one run of 65000.
        const std::uint32_t first = kernels::update(kernel, 0xFFFFFFFF, p, 5000);
        EXPECT_EQ(~kernels::update(kernel, first, p + 5000, 60000), zlibCrc(p, 65000));
    }
}

// Forcing a kernel moves every engine onto it, as on a CPU whose best it is;
// a kernel the CPU lacks is refused and leaves the choice as it was.
TEST(Crc32Kernels, ForcedKernelCarriesTheEngine)
{
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(100003);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    // Leaves out the first byte, so the data starts one byte past the vector's start. The engine
    // reports signed numbers, hence the cast.
    const auto expected = static_cast<std::int32_t>(zlibCrc(data.data() + 1, data.size() - 1));
    for (auto kernel : kernels::kAllKernels) {
        SCOPED_TRACE(kernels::kernelName(kernel));
        // Name and kernel must convert both ways, while a name that is not known gives an empty
        // optional, as the last check shows.
        EXPECT_EQ(kernels::kernelNamed(kernels::kernelName(kernel)), kernel);
        if (!kernels::isAvailable(kernel)) {
            EXPECT_FALSE(kernels::forceKernel(kernel));
            EXPECT_EQ(kernels::activeKernel(), kernels::bestKernel());
            continue;
        }
        ASSERT_TRUE(kernels::forceKernel(kernel));
        EXPECT_EQ(kernels::activeKernel(), kernel);
        Karumia_CRC crc;
        EXPECT_EQ(crc.CalculateBytes(std::span<const std::uint8_t>(data).subspan(1)), expected);
    }
    // The forced kernel is shared by the whole process. Without this reset the tests that follow
    // would run on the last one forced instead of the best.
    EXPECT_TRUE(kernels::forceKernel(std::nullopt));
    EXPECT_EQ(kernels::activeKernel(), kernels::bestKernel());
    EXPECT_FALSE(kernels::kernelNamed("clmul1024").has_value());
}

// One check: the number given to setAlgorithm, a UTF-8 text and the signed result.
struct TextCase {
    int algorithm;
    const char* text;
    std::int32_t expected;
};

// Results are 32-bit patterns read as signed: -873187034 is 0xCBF43926, the well-known CRC-32 of
// "123456789". Algorithm 0 gives 16-bit results, here 12739 or 0x31C3. Algorithm 2 works like 1.
TEST(KarumiaCrc, ChecksOfTexts)
{
    const TextCase cases[] = {
        { 1, "123456789", -873187034 },
        { 0, "123456789", 12739 },
        { 1, "abc", 891568578 },
        { 0, "abc", 40406 },
        { 2, "123456789", -873187034 },
        { 1, "設定", static_cast<std::int32_t>(0xF4F31A09u) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.algorithm);
        Karumia_CRC crc;
        crc.setAlgorithm(c.algorithm);
        // Starts as false, so that true can only come from the call.
        bool ok = false;
        EXPECT_EQ(crc.CalculateString(QString::fromUtf8(c.text), &ok), c.expected);
        EXPECT_TRUE(ok);
        EXPECT_EQ(crc.Value(), c.expected);
    }
}

// Fixes which bytes of a text are counted: two characters become four CP932 bytes, so a text and a
// byte array holding those bytes have the same CRC.
TEST(KarumiaCrc, TextsGoInAsCp932Bytes)
{
    EXPECT_EQ(
        karumia::platform::toCp932(QStringLiteral("設定")), bytes({ 0x90, 0xDD, 0x92, 0xE8 }));
    Karumia_CRC crc;
    EXPECT_EQ(crc.CalculateString(QStringLiteral("設定")),
        crc.CalculateBytes(ByteArray(bytes({ 0x90, 0xDD, 0x92, 0xE8 }))));
}

// The number set is reduced to zero or not zero: 1, 2 and -7 read back as -1, which is also what a
// new object reports. The last pair goes back to 0 from another algorithm.
TEST(KarumiaCrc, AlgorithmReadsZeroOrMinusOne)
{
    Karumia_CRC crc;
    EXPECT_EQ(crc.Algorithm(), -1);
    for (auto [set, read] : { std::pair { 0, 0 }, { 1, -1 }, { 2, -1 }, { -7, -1 }, { 0, 0 } }) {
        crc.setAlgorithm(set);
        EXPECT_EQ(crc.Algorithm(), read) << set;
        EXPECT_EQ(crc.Value(), 0) << "selecting clears";
    }
}

// setValue takes the raw register while Value returns the finished result, so the two don't mirror
// each other. With algorithm 1, raw 0 reads as ~0 = -1 and raw -1 reads as 0. With algorithm 0
// nothing is complemented and the low 16 bits count: 0x12345 reads as 0x2345.
TEST(KarumiaCrc, ValueIsTheComplementedRawRegister)
{
    Karumia_CRC crc;
    crc.setValue(0);
    EXPECT_EQ(crc.Value(), -1);
    crc.setAlgorithm(0);
    crc.setValue(0);
    EXPECT_EQ(crc.Value(), 0);
    crc.setValue(0x12345);
    EXPECT_EQ(crc.Value(), 0x2345);

    crc.setAlgorithm(1);
    EXPECT_TRUE(crc.setValue(CrcValue(QStringLiteral("-1"))));
    EXPECT_EQ(crc.Value(), 0);
    // 2147483648 is one more than the largest signed 32-bit number, and "abc" is no number. Both
    // are refused before the register changes.
    for (const QString& bad : { QStringLiteral("2147483648"), QStringLiteral("abc") }) {
        EXPECT_FALSE(crc.setValue(CrcValue(bad))) << bad.toStdString();
        EXPECT_EQ(crc.Value(), 0) << "the register keeps its value";
    }
}

// There is one running value, not one for each algorithm: going to 0 and back to 1 does not bring
// the earlier sum back.
TEST(KarumiaCrc, ClearAndSwitchingLoseTheRunningValue)
{
    Karumia_CRC crc;
    crc.AddString(QStringLiteral("abc"));
    crc.setAlgorithm(0);
    crc.setAlgorithm(1);
    EXPECT_EQ(crc.Value(), 0);
    crc.AddString(QStringLiteral("abc"));
    crc.Clear();
    EXPECT_EQ(crc.Value(), 0);
}

// Where an array's bounds start has no influence on the result; whether it has elements does. A
// never-sized array succeeds and adds nothing, but one sized to zero elements is an error.
TEST(KarumiaCrc, ArrayBounds)
{
    Karumia_CRC crc;
    const std::int32_t three = crc.CalculateBytes(ByteArray(QByteArray("abc")));
    EXPECT_EQ(crc.CalculateBytes(ByteArray(QByteArray("abc"), 5)), three) << "bounds 5 to 7";
    EXPECT_EQ(crc.CalculateBytes(ByteArray(QByteArray("abc"), -100)), three);

    bool ok = false;
    EXPECT_EQ(crc.AddBytes(ByteArray(), &ok), three) << "a never-sized array adds nothing";
    EXPECT_TRUE(ok);

    for (int algorithm : { 0, 1 }) {
        SCOPED_TRACE(algorithm);
        crc.setAlgorithm(algorithm);
        // Gives the register a running value that is not 0, so that "left unchanged" can be told
        // from "cleared" below.
        crc.AddString(QStringLiteral("12"));
        const std::int32_t before = crc.Value();
        // Set to true before each failing call, so that false must come from the call itself.
        ok = true;
        EXPECT_EQ(crc.AddBytes(ByteArray(QByteArray()), &ok), before);
        EXPECT_FALSE(ok) << "zero elements are an error";
        ok = true;
        crc.AddString(QString(), &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(crc.Value(), before);
        ok = true;
        crc.CalculateString(QString(), &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(crc.Value(), 0) << "CalculateString clears before it fails";
    }
}

TEST(KarumiaCrc, IncrementalEqualsOneShot)
{
    std::mt19937 rng(7);
    for (int algorithm : { 0, 1 }) {
        for (int round = 0; round < 200; ++round) {
            // 1 to 3000 bytes, never 0, because an array of zero elements is an error and not an
            // empty sum.
            QByteArray data(static_cast<qsizetype>(rng() % 3000 + 1), '\0');
            for (auto& c : data)
                c = static_cast<char>(rng());
            Karumia_CRC crc;
            crc.setAlgorithm(algorithm);
            const std::int32_t whole = crc.CalculateBytes(ByteArray(data));
            crc.Clear();
            qsizetype at = 0;
            while (at < data.size()) {
                // 1 to 700 bytes, cut to what is left. At least one byte is taken in each turn, so
                // the loop ends.
                const qsizetype piece = std::min<qsizetype>(data.size() - at, rng() % 700 + 1);
                crc.AddBytes(ByteArray(data.mid(at, piece)));
                at += piece;
            }
            ASSERT_EQ(crc.Value(), whole) << algorithm << " " << round;
        }
        Karumia_CRC crc;
        crc.setAlgorithm(algorithm);
        crc.AddString(QStringLiteral("1234"));
        crc.AddString(QStringLiteral("56789"));
        EXPECT_EQ(crc.Value(), crc.CalculateString(QStringLiteral("123456789")));
    }
}

TEST(KarumiaCrc, CalculateFileOutcomes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone. Without this an ordinary user could not
    // get into it, and the locked file would fail for the wrong reason.
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString check = dir.filePath("check.bin");
    const QString empty = dir.filePath("empty.bin");
    const QString locked = dir.filePath("locked.bin");
    const QString fifo = dir.filePath("pipe");
    ASSERT_TRUE(writeFile(check, "123456789"));
    ASSERT_TRUE(writeFile(empty, ""));
    ASSERT_TRUE(writeFile(locked, "123456789"));
    chmod(QFile::encodeName(locked).constData(), 0);
    // Opening a FIFO for reading blocks until a writer comes, so a CalculateFile that opened this
    // one would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    Karumia_CRC crc;
    EXPECT_EQ(crc.CalculateFile(check), CrcValue(std::int32_t { -873187034 }));
    crc.setAlgorithm(0);
    EXPECT_EQ(crc.CalculateFile(check), CrcValue(std::int32_t { 12739 }));
    crc.setAlgorithm(1);

    struct Case {
        QString path;
        CrcValue expected;
    };
    // There are two kinds of failure: an empty value where there is no length to read, and the
    // text "00000000" for a file that has a length but cannot be opened.
    const Case failures[] = {
        { dir.filePath("missing.bin"), {} },
        { empty, {} },
        { dir.path(), {} }, // a folder has no length
        { fifo, {} }, // nor has a FIFO, and it is never opened
        { "/dev/zero", {} }, // nor a device
        { QString(), {} },
        { locked, QStringLiteral("00000000") },
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.path.toStdString());
        // Loads the register with a known sum, 891568578, which each failure must leave in place.
        crc.CalculateString(QStringLiteral("abc"));
        // Lasts for one turn, so the rights are back before the temporary folder is removed.
        AsOrdinaryUser user;
        EXPECT_EQ(crc.CalculateFile(c.path), c.expected);
        EXPECT_EQ(crc.Value(), 891568578) << "the registers keep their values";
    }
}

// Files are read in pieces; the pieces must join up exactly.
TEST(KarumiaCrc, LargeFileEqualsZlib)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::mt19937 rng(3);
    // 9449529 bytes, an odd number, so an even piece size cannot divide it and the last piece is a
    // short one.
    QByteArray data(9 * 1024 * 1024 + 12345, '\0');
    for (auto& c : data)
        c = static_cast<char>(rng());
    const QString path = dir.filePath("large.bin");
    ASSERT_TRUE(writeFile(path, data));
    Karumia_CRC crc;
    const auto expected
        = static_cast<std::int32_t>(zlibCrc(reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())));
    EXPECT_EQ(crc.CalculateFile(path), CrcValue(expected));
    EXPECT_EQ(crc.Value(), expected);
}
