// SPDX-License-Identifier: MIT
// A folder whose middle file never answers a read (a dead network share): the
// rebuild does not stop at it. It gets what a file that cannot be read gets,
// every other file its own checksum and cell, and the end still comes at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/background_job.h"
#include "support/browser_window_fixture.h"
#include "support/fuse_mount.h"

using namespace karumia;
using namespace karumia::browser;

namespace {

class HungFile : public testsupport::BrowserWindowFixture { };

// a, b and c: a red, b green, c blue picture; b empty instead when asked.
QString pictures(const QString& f, bool emptyB)
{
    const std::pair<const char*, Qt::GlobalColor> files[]
        = { { "a.bmp", Qt::red }, { "b.bmp", Qt::green }, { "c.bmp", Qt::blue } };
    for (const auto& [name, colour] : files) {
        const QString path = f + u'/' + QLatin1String(name);
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(colour);
        if (emptyB && colour == Qt::green) {
            QFile empty(path);
            if (!empty.open(QIODevice::WriteOnly))
                return {};
        } else if (!image.save(path, "BMP")) {
            return {};
        }
    }
    return f;
}

} // namespace

// b never answers, as a small picture and as a file of 300 MB (over the
// length read whole, checksummed as it streams by): given up the same way.
TEST_F(HungFile, TheFilesAfterOneThatNeverAnswersGetTheirCellsAndTheEndComesAtOnce)
{
    // The same folder with b empty: a file that gives the checksum text "0".
    const QString plain = pictures(folder(QStringLiteral("plain")), true);
    ASSERT_FALSE(plain.isEmpty());
    std::unique_ptr<Karumia_main> w = loadWindow();
    ASSERT_TRUE(w->Dir1->setPath(plain));
    const QString plainSignature = w->ImgThumb.tag;
    const QString plainA = w->Dict.value(plain + QStringLiteral("/a.bmp"));
    std::vector<std::unique_ptr<karumia::testing::FuseMount>> mounts;
    for (const bool large : { false, true }) {
        SCOPED_TRACE(large ? "b of 300 MB" : "b a small picture");
        const QString source
            = pictures(folder(large ? QStringLiteral("large") : QStringLiteral("share")), false);
        ASSERT_FALSE(source.isEmpty());
        if (large) {
            QFile b(source + QStringLiteral("/b.bmp"));
            ASSERT_TRUE(b.resize(std::int64_t(300) << 20));
        }
        auto& mount = *mounts.emplace_back(std::make_unique<karumia::testing::FuseMount>());
        KARUMIA_MOUNT_FUSE(mount, source, .hang = { QStringLiteral("b.bmp") });

        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(w->Dir1->setPath(mount.path()));
        EXPECT_LT(clock.elapsed(), 10000) << "the rebuild waited for the file that hangs";
        EXPECT_FALSE(w->messageShown());
        ASSERT_EQ(w->LVPic->count(), 3);
        ASSERT_EQ(w->ImgThumb.count(), 3);
        const QImage invalid = invalidCell(thumbnailTile());
        const char* names[] = { "a.bmp", "b.bmp", "c.bmp" };
        const QRgb colours[] = { qRgb(255, 0, 0), 0, qRgb(0, 0, 255) };
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            const QString key = mount.path() + u'/' + QLatin1String(names[i]);
            EXPECT_EQ(w->ImgThumb.key(i), key);
            EXPECT_EQ(w->LVPic->item(i)->data(Karumia_main::KeyRole).toString(), key);
            EXPECT_EQ(w->ImgThumb.entryTag(i), w->Dict.value(key));
            const QImage cell = w->ImgThumb.at(i).cell;
            if (i == 1) {
                EXPECT_EQ(cell, invalid);
                EXPECT_EQ(w->Dict.value(key), QStringLiteral("0"));
            } else {
                EXPECT_EQ(cell.pixel(60, 60), colours[i]);
            }
        }
        EXPECT_EQ(w->Dict.value(mount.path() + QStringLiteral("/a.bmp")), plainA);
        EXPECT_EQ(w->ImgThumb.tag, plainSignature) << "a, then 0 for b, then c";
    }

    // The reads still hang; the end does not wait for them.
    QElapsedTimer clock;
    clock.start();
    w->close();
    EXPECT_TRUE(w->unloaded());
    w.reset();
    EXPECT_LT(clock.elapsed(), 1000) << "the end waited for the read";
    EXPECT_GT(common::backgroundWorkRunning(), 0) << "the program's end is told a read still runs";
}
