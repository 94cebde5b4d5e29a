// SPDX-License-Identifier: MIT
// The browser window on a screen with two device pixels to the logical one
// (2048 x 1536 offscreen, QT_SCALE_FACTOR=2): the layout keeps its logical
// places, the thumbnails show their cells in the screen's real pixels.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include "browser/karumia_api.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnail_fixtures.h"
#include "support/browser_window_fixture.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

// The window's backing store as it stands, in device pixels.
QImage backingStorePixels(QWidget& window)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    return static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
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
        ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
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
    const QImage shown = backingStorePixels(*w);
    ASSERT_EQ(shown.size(), QSize(2048, 1536));
    const QRect item = w->LVPic->visualItemRect(w->LVPic->item(0))
                           .translated(w->LVPic->viewport()->mapTo(w.get(), QPoint(0, 0)));
    const QRect itemInDevice(item.topLeft() * 2, item.size() * 2);
    const std::optional<QPoint> at = find(shown, cell, itemInDevice.adjusted(-2, -2, 2, 2));
    EXPECT_TRUE(at) << "the cell is not shown one to one in its item";
}
