// SPDX-License-Identifier: MIT
// Pictures and files as users have them: a big picture that takes seconds to
// decode is no bad file; it shows in its cell, its preview and the viewer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/background_job.h"
#include "common/karumia_api.h"
#include "support/browser_window_fixture.h"
#include "support/fuse_mount.h"
#include "viewer/karumia_pre.h"

using namespace karumia;
using namespace karumia::browser;
namespace sf = karumia::settings_file;

namespace {

class Storage : public testsupport::BrowserWindowFixture { };

// Waits, handling events, until done() or 60 s have passed.
bool settle(const std::function<bool()>& done, const std::function<void()>& step = {})
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
        if (step)
            step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

} // namespace

TEST_F(Storage, AnEightThousandPixelProgressiveJpegShowsInItsCellPreviewAndViewer)
{
    // 8000 x 7900, the left half red and the right half blue, written
    // progressive: seconds of honest decoding, well inside every bound.
    const QString f = folder(QStringLiteral("big"));
    {
        QImage big(8000, 7900, QImage::Format_RGB32);
        big.fill(Qt::blue);
        for (int y = 0; y < big.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(big.scanLine(y));
            std::fill(row, row + 4000, qRgb(255, 0, 0));
        }
        QImageWriter writer(f + "/big.jpg", "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.setQuality(80);
        ASSERT_TRUE(writer.write(big)) << writer.errorString().toStdString();
    }
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    ASSERT_EQ(w->LVPic->count(), 1);
    const QImage cell = w->ImgThumb.at(0).cell;
    ASSERT_NE(cell, invalidCell(thumbnailTile()));
    // 86 x 85 at 17, 17 of the cell: red on the left, blue on the right.
    EXPECT_GT(qRed(cell.pixel(30, 60)), 200);
    EXPECT_GT(qBlue(cell.pixel(90, 60)), 200);

    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_TRUE(
        settle([&] { return w->ImgPreview->isVisibleTo(w.get()); }, [&] { w->pollPreview(); }));
    EXPECT_EQ(w->ImgPreview->size(), QSize(270, 267));
    EXPECT_EQ(w->LblFileInfo->text(), QStringLiteral(" 8000w x  7900h x  24b"));

    viewer::Karumia_pre pre(w->LVPic->item(0)->data(Karumia_main::KeyRole).toString());
    pre.Form_Load();
    ASSERT_TRUE(settle([&] { return !pre.loading(); }));
    // Landscape on 1024 x 768: 1024 wide, the halves meet at x = 512.
    const QImage shown = pre.Display->image();
    EXPECT_GT(qRed(shown.pixel(300, 384)), 200);
    EXPECT_GT(qBlue(shown.pixel(700, 384)), 200);
    pre.Form_Unload();
    EXPECT_TRUE(common::waitForBackgroundWork(std::chrono::seconds(30)));
}

namespace {

// Three small pictures, a, b and c, in a folder of the test's own.
QString threePictures(const QString& f)
{
    for (const char* name : { "a.bmp", "b.bmp", "c.bmp" }) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (!image.save(f + u'/' + QLatin1String(name), "BMP"))
            return {};
    }
    return f;
}

} // namespace

TEST_F(Storage, AFileThatFailsWithEioGetsTheInvalidCellAndTheUnreadableChecksum)
{
    const QString source = threePictures(folder(QStringLiteral("eio")));
    ASSERT_FALSE(source.isEmpty());
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, source, .eio = { QStringLiteral("b.bmp") });
    auto w = loadWindow();
    ASSERT_TRUE(w->Dir1->setPath(mount.path()));
    ASSERT_EQ(w->LVPic->count(), 3);
    const QString b = mount.path() + QStringLiteral("/b.bmp");
    EXPECT_EQ(w->Dict.value(b), QStringLiteral("0"));
    EXPECT_EQ(w->ImgThumb.at(1).cell, invalidCell(thumbnailTile()));
    EXPECT_EQ(w->ImgThumb.at(1).tag, QStringLiteral("0"));
    EXPECT_NE(w->ImgThumb.at(0).cell, invalidCell(thumbnailTile()));
    EXPECT_NE(w->ImgThumb.at(2).cell, invalidCell(thumbnailTile()));
    EXPECT_EQ(w->Dict.value(mount.path() + QStringLiteral("/a.bmp")),
        w->Dict.value(mount.path() + QStringLiteral("/c.bmp")));
}

// A share whose server stops answering mid-rebuild: once two reads in a row
// got nothing for the stall time, the rest of the folder is given up at once
// (unreadable, the invalid cell), not one more file every 2 s.
TEST_F(Storage, StorageThatStopsAnsweringGivesUpTheRestOfTheFolderAtOnce)
{
    const QString source = folder(QStringLiteral("dying"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::green);
    const int count = 14;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(
            image.save(source + QStringLiteral("/p%1.bmp").arg(i, 2, 10, QLatin1Char('0')), "BMP"));
    karumia::testing::FuseMount mount;
    // 360 kB a file at 2 MB/s: one at a time, a few a second.
    KARUMIA_MOUNT_FUSE(mount, source, .mbps = 2);
    auto w = loadWindow();
    bool dead = false;
    QElapsedTimer sinceDeath;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        if (!dead && value >= 2) {
            dead = true;
            ASSERT_TRUE(mount.kill()); // every later request waits forever
            sinceDeath.start();
        }
    });
    ASSERT_TRUE(w->Dir1->setPath(mount.path()));
    ASSERT_TRUE(dead);
    const qint64 ms = sinceDeath.elapsed();
    EXPECT_LT(ms, 9000) << "the rest of the folder was given up file by file";
    ASSERT_EQ(w->LVPic->count(), count);
    ASSERT_EQ(w->ImgThumb.count(), count);
    EXPECT_EQ(w->ImgThumb.at(count - 1).cell, invalidCell(thumbnailTile()));
    EXPECT_EQ(w->ImgThumb.at(count - 1).tag, QStringLiteral("0"));
    EXPECT_NE(w->ImgThumb.at(0).cell, invalidCell(thumbnailTile()));
    EXPECT_FALSE(w->messageShown());
    EXPECT_FALSE(w->PB1->isVisible());
}

// A click and a double-click on a file that never answers: after the stall
// rule's 2 s without a read coming back, the preview shows the invalid
// picture and the viewer its empty box, as for a file that cannot be read.
TEST_F(Storage, APreviewAndAViewerOfAFileThatNeverAnswersGiveUpAfterTheStall)
{
    const QString source = threePictures(folder(QStringLiteral("hung-preview")));
    ASSERT_FALSE(source.isEmpty());
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, source, .hang = { QStringLiteral("b.bmp") });
    auto w = loadWindow();
    ASSERT_TRUE(w->Dir1->setPath(mount.path()));
    ASSERT_EQ(w->LVPic->count(), 3);

    QElapsedTimer clock;
    clock.start();
    w->LVPic_ItemClick(w->LVPic->item(1));
    ASSERT_TRUE(settle(
        [&] { return w->ImgPreview->isVisibleTo(w.get()) && !w->LblLoading->isVisibleTo(w.get()); },
        [&] { w->pollPreview(); }));
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120)) << "the invalid picture";
    EXPECT_FALSE(w->LblFilename->isVisibleTo(w.get()));

    clock.restart();
    viewer::Karumia_pre pre(w->LVPic->item(1)->data(Karumia_main::KeyRole).toString());
    pre.Form_Load();
    ASSERT_TRUE(settle([&] { return !pre.loading(); }));
    EXPECT_LT(clock.elapsed(), 6000);
    pre.Form_Unload();
    w->close();
}

TEST_F(Storage, TheEndDuringAReadThatNeverAnswersComesAtOnce)
{
    const QString source = threePictures(folder(QStringLiteral("hang")));
    ASSERT_FALSE(source.isEmpty());
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, source, .hang = { QStringLiteral("b.bmp") });
    auto w = loadWindow();
    // The close box a moment after the rebuild has come to the file that hangs.
    QTimer::singleShot(500, w.get(), [&] { w->close(); });
    QElapsedTimer t;
    t.start();
    w->Dir1->setPath(mount.path());
    EXPECT_TRUE(w->unloaded());
    w.reset();
    EXPECT_LT(t.elapsed(), 1500) << "the end waited for the read";
    EXPECT_GT(common::backgroundWorkRunning(), 0) << "the program's end is told a read still runs";
}

TEST_F(Storage, StorageThatGoesAwayDuringARebuildLeavesAnAnsweringWindow)
{
    const QString source = folder(QStringLiteral("vanish"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::green);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(
            image.save(source + QStringLiteral("/p%1.bmp").arg(i, 2, 10, QLatin1Char('0')), "BMP"));
    karumia::testing::FuseMount mount;
    // 360 kB a file at 2 MB/s: the rebuild takes a couple of seconds.
    KARUMIA_MOUNT_FUSE(mount, source, .mbps = 2);
    auto w = loadWindow();
    bool gone = false;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        if (!gone && value >= 2) {
            gone = true;
            mount.unmount();
        }
    });
    w->Dir1->setPath(mount.path());
    ASSERT_TRUE(gone);
    // The rebuild ended; what could not be read is there as unreadable files.
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->messageShown());
    EXPECT_LE(w->LVPic->count(), 12);
    // The window still answers: a timer runs, and another folder shows.
    bool ticked = false;
    QTimer::singleShot(0, w.get(), [&] { ticked = true; });
    EXPECT_TRUE(settle([&] { return ticked; }));
    const QString other = threePictures(folder(QStringLiteral("other")));
    ASSERT_TRUE(w->Dir1->setPath(other));
    EXPECT_EQ(w->LVPic->count(), 3);
}
