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

} // namespace

TEST(FuzzReplay, KeptInputsOfEachTarget)
{
    const struct {
        const char* target;
        Entry entry;
    } targets[] = {
        { "profile", &karumia::fuzz::profile },
        { "mci", &karumia::fuzz::mciCommands },
        { "exif", &karumia::fuzz::exifThumbnail },
        { "picture", &karumia::fuzz::picture },
        { "raw", &karumia::fuzz::raw },
        { "heif_tile", &karumia::fuzz::heifTile },
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        EXPECT_GT(replay(t.target, t.entry), 0) << "no kept input for " << t.target;
    }
}
