// SPDX-License-Identifier: MIT
// Pictures made to cost minutes of decoding, in the browser window: a JPEG of
// thousands of tiny scans, alone or as a photograph's Exif thumbnail, cannot
// be loaded; its cell and its preview show the invalid picture at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>

#include "browser/karumia_main.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/thumbnails/preview_decoder.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/background_job.h"
#include "common/karumia_api.h"
#include "platform/desktop/pointer.h"
#include "support/browser_window_fixture.h"
#include "support/hostile_jpeg.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;
using karumia::testsupport::scanBombJpeg;
namespace sf = karumia::settings_file;

namespace {

class HostilePictures : public testsupport::BrowserWindowFixture { };

// A decode that waits for the test to open its gate, as a slow or hung file
// does. The gate is shared with the decoding threads, which may outlive the test.
class SlowDecode {
public:
    PreviewDecoder::Options options()
    {
        PreviewDecoder::Options o;
        o.decode = [gate = m_gate](const QString& path) {
            if (path.endsWith(QStringLiteral("slow.bmp"))) {
                std::unique_lock lock(gate->mutex);
                gate->opened.wait(lock, [&] { return gate->open; });
            }
            return platform::loadPicture(path);
        };
        o.wait = std::chrono::milliseconds(0);
        return o;
    }
    void open()
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->open = true;
        m_gate->opened.notify_all();
    }
    ~SlowDecode() { open(); }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

// Steps the preview until its decode is handed over (the thread is real).
bool settle(Karumia_main& w, const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
        w.pollPreview();
        std::this_thread::yield();
    }
    return done();
}

} // namespace

TEST_F(HostilePictures, ScanBombsGiveTheInvalidCellAndPreview)
{
    const QString f = m_dir.filePath(QStringLiteral("bombs"));
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_TRUE(writeBytes(f + "/a_bomb.jpg", scanBombJpeg(5792, 5792, 20000)));
    ASSERT_TRUE(writeBytes(f + "/b_small.jpg", scanBombJpeg(64, 64, 2000)));
    ASSERT_TRUE(writePicture(f + "/c_good.bmp", { 40, 20 }, Qt::red));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    ASSERT_EQ(w->LVPic->count(), 3);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w->ImgThumb.at(i).cell, invalidCell(thumbnailTile()));
        w->LVPic_ItemClick(w->LVPic->item(2)); // a good one first, so the change shows
        ASSERT_TRUE(w->LblFilename->isVisibleTo(w.get()));
        w->LVPic_ItemClick(w->LVPic->item(i));
        // The bomb is a file of megabytes: its preview comes after the click.
        ASSERT_TRUE(settle(*w, [&] {
            return w->ImgPreview->isVisibleTo(w.get()) && !w->LblLoading->isVisibleTo(w.get());
        }));
        EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
        EXPECT_FALSE(w->LblFilename->isVisibleTo(w.get()));
        EXPECT_FALSE(w->LblFileInfo->isVisibleTo(w.get()));
    }
    EXPECT_NE(w->ImgThumb.at(2).cell, invalidCell(thumbnailTile()));
}

// A 3.8 KB DNG whose thumbnail directory is damaged made LibRaw write past its
// buffer and free it twice. Its content takes it to the RAW decoder under
// either name; each gives the invalid cell, and the photograph beside it its own.
TEST_F(HostilePictures, ADamagedRawThumbnailGivesTheInvalidCellUnderEitherName)
{
    QFile fixture(QStringLiteral(KARUMIA_HOSTILE_INPUTS "/raw_thumbnail_double_free.dng"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();
    const QString f = folder(QStringLiteral("raw"));
    ASSERT_TRUE(writeBytes(f + "/a_damaged.dng", bytes));
    ASSERT_TRUE(writeBytes(f + "/b_damaged.tif", bytes));
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    ASSERT_TRUE(writeBytes(f + "/c_photo.jpg", karumia::testing::jpegBytes(photo)));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    Karumia_Api::WriteIniValue(
        sf::kSection, sf::kKeyFilter, QStringLiteral("*.dng;*.tif;*.jpg"), SettingsFilePath());
    auto w = loadWindow();
    ASSERT_EQ(w->LVPic->count(), 3);
    EXPECT_EQ(w->ImgThumb.at(0).cell, invalidCell(thumbnailTile()));
    EXPECT_EQ(w->ImgThumb.at(1).cell, invalidCell(thumbnailTile()));
    EXPECT_NE(w->ImgThumb.at(2).cell, invalidCell(thumbnailTile()));
    EXPECT_FALSE(platform::loadPicture(f + "/b_damaged.tif"));
}

TEST(HostileExif, ThumbnailOfManyScansIsNotUsed)
{
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    const QByteArray jpeg = karumia::testing::jpegBytes(photo);
    QImage small(160, 120, QImage::Format_RGB32);
    small.fill(Qt::yellow);
    // The same photograph with a usable thumbnail, and with one of 1 000 scans.
    ASSERT_TRUE(readExifThumbnail(
        karumia::testing::withExifThumbnail(jpeg, karumia::testing::jpegBytes(small))));
    const QByteArray bomb = scanBombJpeg(160, 120, 1000);
    ASSERT_LT(bomb.size(), 60000);
    EXPECT_FALSE(readExifThumbnail(karumia::testing::withExifThumbnail(jpeg, bomb)));
}

TEST_F(HostilePictures, ASlowPreviewSaysItIsLoadingAndARunawayDecodeIsAnInvalidPicture)
{
    const QString f = m_dir.filePath(QStringLiteral("slow"));
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_TRUE(writePicture(f + "/a_quick.bmp", { 40, 20 }, Qt::red));
    ASSERT_TRUE(writePicture(f + "/slow.bmp", { 20, 40 }, Qt::blue));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    ASSERT_EQ(w->LVPic->count(), 2);
    {
        SlowDecode slow;
        w->setPreviewDecoder(std::make_unique<PreviewDecoder>(slow.options()));
        // The quick one first: its name and information show.
        w->LVPic_ItemClick(w->LVPic->item(0));
        ASSERT_TRUE(settle(*w, [&] { return w->ImgPreview->isVisibleTo(w.get()); }));
        EXPECT_EQ(w->LblFilename->text(), QStringLiteral("a_quick.bmp"));
        EXPECT_TRUE(w->LblFileInfo->isVisibleTo(w.get()));
        // The click returns at once; the frame says the picture is on its way,
        // for as long as the storage takes, and nothing of the one before stays.
        w->LVPic_ItemClick(w->LVPic->item(1));
        EXPECT_FALSE(w->ImgPreview->isVisibleTo(w.get()));
        EXPECT_TRUE(w->LblLoading->isVisibleTo(w.get()));
        EXPECT_FALSE(w->LblFilename->isVisibleTo(w.get()));
        EXPECT_FALSE(w->LblFileInfo->isVisibleTo(w.get()));
        // An end of the program now would not tear the libraries down under the decode.
        EXPECT_GT(karumia::common::backgroundWorkRunning(), 0);
        for (int i = 0; i < 50; ++i) {
            w->pollPreview();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(w->LblLoading->isVisibleTo(w.get()));
        EXPECT_FALSE(w->ImgPreview->isVisibleTo(w.get()));
        slow.open();
        ASSERT_TRUE(settle(*w, [&] { return w->ImgPreview->isVisibleTo(w.get()); }));
        EXPECT_EQ(w->ImgPreview->geometry(), QRect(89, 389, 135, 270));
        EXPECT_FALSE(w->LblLoading->isVisibleTo(w.get()));
        EXPECT_FALSE(platform::isHourglassPointer());
    }
    // A decode that keeps the processor busy past its ceiling: the invalid picture.
    PreviewDecoder::Options runaway;
    runaway.ceiling = std::chrono::milliseconds(50);
    runaway.wait = std::chrono::milliseconds(0);
    runaway.decode = [](const QString&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        volatile unsigned spin = 0;
        while (std::chrono::steady_clock::now() < until)
            spin = spin + 1;
        return std::optional<platform::Picture>();
    };
    w->setPreviewDecoder(std::make_unique<PreviewDecoder>(runaway));
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_TRUE(settle(*w, [&] { return w->ImgPreview->isVisibleTo(w.get()); }));
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
    EXPECT_FALSE(w->LblFilename->isVisibleTo(w.get()));
    EXPECT_FALSE(w->LblLoading->isVisibleTo(w.get()));
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
}

TEST_F(HostilePictures, SlowPreviewShowsAndANewerClickWins)
{
    const QString f = m_dir.filePath(QStringLiteral("slow"));
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_TRUE(writePicture(f + "/a_quick.bmp", { 40, 20 }, Qt::red));
    ASSERT_TRUE(writePicture(f + "/slow.bmp", { 20, 40 }, Qt::blue));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    {
        SlowDecode slow;
        w->setPreviewDecoder(std::make_unique<PreviewDecoder>(slow.options()));
        w->LVPic_ItemClick(w->LVPic->item(1));
        slow.open();
        ASSERT_TRUE(settle(*w, [&] { return w->ImgPreview->isVisibleTo(w.get()); }));
        EXPECT_EQ(w->ImgPreview->geometry(), QRect(89, 389, 135, 270));
        EXPECT_EQ(w->LblFilename->text(), QStringLiteral("slow.bmp"));
        EXPECT_FALSE(platform::isHourglassPointer());
    }
    {
        // A click on another picture while the first still decodes: the last
        // click is what the preview shows.
        SlowDecode slow;
        w->setPreviewDecoder(std::make_unique<PreviewDecoder>(slow.options()));
        w->LVPic_ItemClick(w->LVPic->item(1));
        w->LVPic_ItemClick(w->LVPic->item(0));
        ASSERT_TRUE(settle(*w, [&] { return w->ImgPreview->isVisibleTo(w.get()); }));
        EXPECT_EQ(w->LblFilename->text(), QStringLiteral("a_quick.bmp"));
        slow.open();
        for (int i = 0; i < 100; ++i)
            w->pollPreview();
        EXPECT_EQ(w->LblFilename->text(), QStringLiteral("a_quick.bmp"));
        EXPECT_EQ(w->ImgPreview->geometry(), QRect(21, 457, 270, 135));
    }
    {
        // A click in the folder list drops a pending preview.
        SlowDecode slow;
        w->setPreviewDecoder(std::make_unique<PreviewDecoder>(slow.options()));
        w->LVPic_ItemClick(w->LVPic->item(1));
        w->Dir1_Click();
        EXPECT_FALSE(platform::isHourglassPointer());
        slow.open();
        for (int i = 0; i < 100; ++i)
            w->pollPreview();
        EXPECT_FALSE(w->LblFilename->isVisibleTo(w.get()));
    }
}
