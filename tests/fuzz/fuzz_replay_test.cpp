// SPDX-License-Identifier: MIT
// Every input a fuzz target crashed on (tests/fuzz/crashes/<target>/) and the
// hand-made hostile inputs beside them (tests/fuzz/inputs/<target>/) go once
// more through the entry points the targets feed; the sanitizer pass of the
// test run catches what they did.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "fuzz_entries.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/sandbox/decoder_pool.h"

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

int replay(const char* target, Entry entry)
{
    int count = 0;
    for (const char* kind : { "crashes", "inputs" }) {
        QDirIterator it(QStringLiteral(KARUMIA_FUZZ_KEPT "/%1/%2").arg(kind, target), QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          std::size_t(bytes.size())),
                0);
            ++count;
        }
    }
    return count;
}

struct Target {
    const char* target;
    Entry entry;
};

void replayAll(const Target* targets, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(targets[i].target);
        EXPECT_GT(replay(targets[i].target, targets[i].entry), 0)
            << "no kept input for " << targets[i].target;
    }
}

} // namespace

// In the program's own process, where the sanitizer pass sees every decoder;
// then as the program decodes them, in its decoder processes, none of which
// may die on them or answer wrongly.
TEST(FuzzReplay, KeptInputsOfEachTarget)
{
    const Target targets[] = {
        { "profile", &karumia::fuzz::profile },
        { "mci", &karumia::fuzz::mciCommands },
        { "exif", &karumia::fuzz::exifThumbnail },
        { "picture", &karumia::fuzz::picture },
        { "raw", &karumia::fuzz::raw },
        { "heif_tile", &karumia::fuzz::heifTile },
        { "frames", &karumia::fuzz::frames },
    };
    namespace sandbox = karumia::platform::sandbox;
    sandbox::setSandboxOn(false);
    replayAll(targets, std::size(targets));
    sandbox::setSandboxOn(true);
    const int faults = sandbox::decoderFaults();
    replayAll(targets, std::size(targets));
    EXPECT_EQ(sandbox::decoderFaults(), faults);
    EXPECT_FALSE(sandbox::decoderProcesses().empty()) << "the inputs went to the decoders";
}

// Beyond not crashing: the hand-made hostile pictures are refused by the
// loader, each by the bound it was made for, and a good one among them loads.
TEST(FuzzReplay, HostilePicturesAreRefusedAndAGoodOneLoads)
{
    const auto bytesOf = [](const QString& name) {
        QFile f(QStringLiteral(KARUMIA_FUZZ_KEPT "/inputs/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const char* name :
        { "picture/2000_scans.jpg", "picture/huge_bmp_header.bmp", "picture/huge_heic_header.heic",
            "picture/huge_avif_header.avif", "picture/huge_jxl_header.jxl",
            "picture/huge_raw_header.dng", "raw/raw_thumbnail_double_free.dng" }) {
        SCOPED_TRACE(name);
        const QByteArray bytes = bytesOf(QString::fromLatin1(name));
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(karumia::platform::decodePicture(bytes).has_value());
        EXPECT_FALSE(karumia::platform::decodePicture(bytes, QSize(86, 86)).has_value());
    }
    const QByteArray extents = bytesOf(QStringLiteral("heif_tile/countless_empty_extents.heic"));
    ASSERT_FALSE(extents.isEmpty());
    EXPECT_FALSE(karumia::platform::readHeifMiddleTile(extents).has_value());
    const QByteArray cmyk = bytesOf(QStringLiteral("raw/cmyk16_lzw.tif"));
    const std::optional<karumia::platform::Picture> good = karumia::platform::decodePicture(cmyk);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(QSize(good->width(), good->height()), QSize(8, 6));
}
