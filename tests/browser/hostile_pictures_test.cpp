// SPDX-License-Identifier: MIT
// Pictures made to cost minutes of decoding, in the browser window: a JPEG of
// thousands of tiny scans, alone or as a photograph's Exif thumbnail, cannot
// be loaded; its cell and its preview show the invalid picture at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>

#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/karumia_api.h"
#include "browser/karumia_main.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_rules.h"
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
        EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
        EXPECT_FALSE(w->LblFilename->isVisibleTo(w.get()));
        EXPECT_FALSE(w->LblFileInfo->isVisibleTo(w.get()));
    }
    EXPECT_NE(w->ImgThumb.at(2).cell, invalidCell(thumbnailTile()));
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
