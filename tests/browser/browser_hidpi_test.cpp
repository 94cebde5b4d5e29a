// SPDX-License-Identifier: MIT
// The browser window on a screen with two device pixels to the logical one
// (2048 x 1536 offscreen, QT_SCALE_FACTOR=2): the layout keeps its logical
// places, the thumbnails show their cells in the screen's real pixels.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/karumia_api.h"
#include "support/browser_window_fixture.h"
#include "support/window_pixels.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

// Where image stands whole inside area of shown, if it does.
std::optional<QPoint> find(const QImage& shown, const QImage& image, QRect area)
{
    const QImage want = image.convertToFormat(QImage::Format_RGB32);
    area &= shown.rect();
    for (int y = area.top(); y + want.height() <= area.bottom() + 1; ++y)
        for (int x = area.left(); x + want.width() <= area.right() + 1; ++x) {
            bool same = true;
            for (int row = 0; row < want.height() && same; ++row)
                same = std::equal(reinterpret_cast<const QRgb*>(want.constScanLine(row)),
                    reinterpret_cast<const QRgb*>(want.constScanLine(row)) + want.width(),
                    reinterpret_cast<const QRgb*>(shown.constScanLine(y + row)) + x);
            if (same)
                return QPoint(x, y);
        }
    return std::nullopt;
}

class BrowserHiDpi : public testsupport::BrowserWindowFixture {
protected:
    void SetUp() override
    {
        BrowserWindowFixture::SetUp();
        ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0)
            << "run with QT_SCALE_FACTOR=2";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    }
};

} // namespace

TEST_F(BrowserHiDpi, TheLayoutStaysLogicalAndTheCellsAreShownOneToOne)
{
    const QString f = m_dir.filePath(QStringLiteral("p"));
    QDir().mkpath(f);
    ASSERT_TRUE(writePicture(f + QStringLiteral("/a.bmp"), { 400, 200 }, Qt::red));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(w->Shape1->geometry(), QRect(8, 376, 297, 297));
    ASSERT_EQ(w->ImgThumb.count(), 1);
    const QImage& cell = w->ImgThumb.at(0).cell;
    ASSERT_EQ(cell.size(), QSize(120, 120));

    // The cell of 120 x 120 device pixels stands in the list at its item, each
    // of its pixels on one of the screen's.
    const QImage shown = testsupport::backingStorePixels(*w);
    ASSERT_EQ(shown.size(), QSize(2048, 1536));
    const QRect item = w->LVPic->visualItemRect(w->LVPic->item(0))
                           .translated(w->LVPic->viewport()->mapTo(w.get(), QPoint(0, 0)));
    const QRect itemInDevice(item.topLeft() * 2, item.size() * 2);
    const std::optional<QPoint> at = find(shown, cell, itemInDevice.adjusted(-2, -2, 2, 2));
    EXPECT_TRUE(at) << "the cell is not shown one to one in its item";
}

// The preview fits into 270 of the screen's real pixels, centred in the frame
// of 297 logical (594 real) pixels, with a border of one real pixel.
TEST_F(BrowserHiDpi, ThePreviewIsPlacedAndDrawnInDevicePixels)
{
    const QString f = m_dir.filePath(QStringLiteral("p"));
    QDir().mkpath(f);
    ASSERT_TRUE(writePicture(f + QStringLiteral("/a.bmp"), { 800, 400 }, Qt::red));
    karumia::testing::writeBytes(f + QStringLiteral("/b.jpg"), "not a picture");
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    ASSERT_EQ(w->LVPic->count(), 2);
    const auto isRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 50 && qBlue(c) < 50; };
    const auto isBorder = [](QRgb c) { return (c & 0xFFFFFF) == 0; };

    // The frame is 16, 752, 594 x 594 in device pixels: the 270 x 135 preview
    // stands at 16 + (594 - 270) \ 2 = 178, 752 + (594 - 135) \ 2 = 981.
    w->LVPic_ItemClick(w->LVPic->item(0));
    QImage shown = testsupport::backingStorePixels(*w);
    EXPECT_TRUE(isBorder(shown.pixel(178, 981)));
    EXPECT_TRUE(isBorder(shown.pixel(447, 1115)));
    EXPECT_TRUE(isRed(shown.pixel(179, 982)));
    EXPECT_TRUE(isRed(shown.pixel(446, 1114)));
    EXPECT_FALSE(isRed(shown.pixel(177, 981)) || isBorder(shown.pixel(177, 981)));
    EXPECT_FALSE(isRed(shown.pixel(448, 1116)) || isBorder(shown.pixel(448, 1116)));
    EXPECT_EQ(w->LblFileInfo->text(), QStringLiteral(" 800w x  400h x  24b"));
    EXPECT_TRUE(w->LblFilename->isVisible());

    // The invalid picture at its own 120 x 120 real pixels: 16 + 237, 752 + 237.
    w->LVPic_ItemClick(w->LVPic->item(1));
    shown = testsupport::backingStorePixels(*w);
    const QImage invalid = invalidPictureImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(253 + 1, 989 + 1, 118, 118), invalid.copy(1, 1, 118, 118));
    EXPECT_FALSE(w->LblFilename->isVisible());
}
