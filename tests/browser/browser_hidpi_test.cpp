// SPDX-License-Identifier: MIT
// The browser window on a scaled screen (2048 x 1536 offscreen, QT_SCALE_FACTOR
// 2 or 1.5): the layout, the cells and the preview keep their logical sizes and
// places, drawn in the screen's real pixels.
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

// What the scaled screen must show, worked out by hand from the logical
// geometry: the 400 x 200 picture's 86 x 43 at 17, 38 of its cell, the 800 x 400
// picture's preview of 270 x 135 at 21, 457, the invalid picture's 120 x 120 at
// 96, 464; each edge times the ratio, rounded.
struct Scale {
    qreal ratio;
    int cellSide;
    QRect cellPicture; // in the cell, device pixels, border included
    QRect preview; // in the window, device pixels, border included
    QRect invalid;
    int border;
};
const Scale scales[] = {
    { 2, 240, { 34, 76, 172, 86 }, { 42, 914, 540, 270 }, { 192, 928, 240, 240 }, 2 },
    { 1.5, 180, { 26, 57, 129, 65 }, { 32, 686, 405, 202 }, { 144, 696, 180, 180 }, 2 },
};

const Scale* scaleOfScreen()
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    for (const Scale& s : scales)
        if (s.ratio == ratio)
            return &s;
    return nullptr;
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 50 && qBlue(c) < 50;
}
bool isBlack(QRgb c)
{
    return (c & 0xFFFFFF) == 0;
}

// The bounding box of the pixels of area that pass.
QRect boxOf(const QImage& image, QRect area, bool (*pass)(QRgb))
{
    QRect box;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pass(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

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
        m_scale = scaleOfScreen();
        ASSERT_TRUE(m_scale) << "run with QT_SCALE_FACTOR=2 or 1.5";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(),
            (QSizeF(2048, 1536) / m_scale->ratio).toSize());
    }
    const Scale* m_scale = nullptr;
};

} // namespace

TEST_F(BrowserHiDpi, CellsAre120LogicalPixelsDrawnAtTheScreensResolution)
{
    const Scale& s = *m_scale;
    const QString f = folder(QStringLiteral("p"));
    ASSERT_TRUE(writePicture(f + QStringLiteral("/a.bmp"), { 400, 200 }, Qt::red));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    EXPECT_EQ(w->geometry(), QRect(QPoint(0, 0), w->screen()->geometry().size()));
    EXPECT_EQ(w->Shape1->geometry(), QRect(8, 376, 297, 297));
    EXPECT_EQ(w->LVPic->iconSize(), QSize(120, 120));
    ASSERT_EQ(w->ImgThumb.count(), 1);
    const QImage& cell = w->ImgThumb.at(0).cell;
    ASSERT_EQ(cell.size(), QSize(s.cellSide, s.cellSide));
    const QRect inside = s.cellPicture.adjusted(s.border, s.border, -s.border, -s.border);
    EXPECT_EQ(boxOf(cell, cell.rect(), isRed), inside);
    EXPECT_EQ(boxOf(cell, cell.rect(), isBlack), s.cellPicture);

    // The cell stands in the list at its item, each of its pixels on one of
    // the screen's: the red picture is as large on the screen as in the cell.
    const QImage shown = testsupport::backingStorePixels(*w);
    ASSERT_EQ(shown.size(), QSize(2048, 1536));
    const QRect list = w->LVPic->geometry();
    const QRect listInDevice = inDevicePixels(list, s.ratio);
    EXPECT_EQ(boxOf(shown, listInDevice, isRed).size(), inside.size());
    const QRect item = w->LVPic->visualItemRect(w->LVPic->item(0))
                           .translated(w->LVPic->viewport()->mapTo(w.get(), QPoint(0, 0)));
    const QRect itemInDevice = inDevicePixels(item, s.ratio);
    EXPECT_TRUE(find(shown, cell, itemInDevice.adjusted(-2, -2, 2, 2)))
        << "the cell is not shown one to one in its item";
}

TEST_F(BrowserHiDpi, ThePreviewIs270LogicalPixelsAtItsPlace)
{
    const Scale& s = *m_scale;
    const QString f = folder(QStringLiteral("p"));
    ASSERT_TRUE(writePicture(f + QStringLiteral("/a.bmp"), { 800, 400 }, Qt::red));
    karumia::testing::writeBytes(f + QStringLiteral("/b.jpg"), "not a picture");
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    ASSERT_EQ(w->LVPic->count(), 2);
    const QRect frame = inDevicePixels(w->Shape1->geometry(), s.ratio).adjusted(1, 1, -1, -1);

    w->LVPic_ItemClick(w->LVPic->item(0));
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(21, 457, 270, 135));
    QImage shown = testsupport::backingStorePixels(*w);
    EXPECT_EQ(
        boxOf(shown, frame, isRed), s.preview.adjusted(s.border, s.border, -s.border, -s.border));
    EXPECT_EQ(boxOf(shown, frame, isBlack), s.preview);
    EXPECT_EQ(w->LblFileInfo->text(), QStringLiteral(" 800w x  400h x  24b"));
    EXPECT_TRUE(w->LblFilename->isVisible());

    // The invalid picture at its own 120 x 120 logical pixels, centred, drawn
    // at the screen's scale.
    w->LVPic_ItemClick(w->LVPic->item(1));
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
    shown = testsupport::backingStorePixels(*w);
    const QRect inner = s.invalid.adjusted(s.border, s.border, -s.border, -s.border);
    const QImage invalid = invalidPictureImage(s.cellSide).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(inner), invalid.copy(inner.translated(-s.invalid.topLeft())));
    EXPECT_EQ(boxOf(shown, frame, isBlack), s.invalid);
    EXPECT_FALSE(w->LblFilename->isVisible());
}
