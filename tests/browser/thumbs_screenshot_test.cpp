// SPDX-License-Identifier: MIT
// The browser window on a real X server: a cell of the thumbnail list and the
// preview, checked by the pixels of a screen capture.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "platform/files/program_folder.h"

using namespace karumia;
using namespace karumia::browser;
namespace sf = karumia::settings_file;

namespace {

QImage captureScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Where cell stands whole on the screen inside area, if it does.
std::optional<QPoint> findCell(const QImage& screen, const QImage& cell, QRect area)
{
    const QImage c = cell.convertToFormat(QImage::Format_RGB32);
    area &= screen.rect();
    for (int y = area.top(); y + c.height() <= area.bottom() + 1; ++y)
        for (int x = area.left(); x + c.width() <= area.right() + 1; ++x) {
            bool same = true;
            for (int row = 0; row < c.height() && same; ++row) {
                const QRgb* s = reinterpret_cast<const QRgb*>(screen.constScanLine(y + row)) + x;
                const QRgb* p = reinterpret_cast<const QRgb*>(c.constScanLine(row));
                for (int col = 0; col < c.width(); ++col)
                    if ((s[col] & 0xFFFFFF) != (p[col] & 0xFFFFFF)) {
                        same = false;
                        break;
                    }
            }
            if (same)
                return QPoint(x, y);
        }
    return std::nullopt;
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 50 && qBlue(c) < 50;
}

} // namespace

TEST(ThumbnailScreen, ACellAndThePreviewAsTheScreenShowsThem)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QTemporaryDir dir;
    platform::setProgramFolderOverride(dir.path());
    AppSettings = AppSettingsRecord();
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    QDir().mkpath(pictures);
    ASSERT_TRUE(
        karumia::testing::writePicture(pictures + QStringLiteral("/a.bmp"), { 800, 400 }, Qt::red));
    ASSERT_TRUE(karumia::testing::writePicture(
        pictures + QStringLiteral("/b.bmp"), { 300, 600 }, Qt::blue));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, pictures, SettingsFilePath());

    Karumia_main w;
    w.Form_Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.LVPic->count(), 2);
    w.LVPic_ItemClick(w.LVPic->item(0));
    const QRect item = w.LVPic->visualItemRect(w.LVPic->item(0))
                           .translated(w.LVPic->viewport()->mapToGlobal(QPoint(0, 0)));
    const QRect preview(w.mapToGlobal(QPoint(21, 457)), QSize(270, 135));
    ASSERT_EQ(w.ImgPreview->geometry(), QRect(21, 457, 270, 135));

    // The X server shows what the window painted once its drawing has been flushed.
    QImage screen;
    std::optional<QPoint> cellAt;
    for (int attempt = 0; attempt < 50 && !(cellAt && isRed(screen.pixel(preview.center())));
         ++attempt) {
        QTest::qWait(40);
        screen = captureScreen();
        cellAt = findCell(screen, w.ImgThumb.at(0).cell, item.adjusted(-2, -2, 2, 2));
    }
    ASSERT_TRUE(cellAt) << "the first cell is not on the screen";
    // The cell: black border at 17, 38 of an 86 x 43 picture, red inside, tile around it.
    EXPECT_EQ(screen.pixel(*cellAt + QPoint(17, 38)) & 0xFFFFFF, 0u);
    EXPECT_TRUE(isRed(screen.pixel(*cellAt + QPoint(60, 60))));
    EXPECT_FALSE(isRed(screen.pixel(*cellAt + QPoint(60, 30))));

    // The preview: red inside its one-pixel border, the frame's surroundings not red.
    EXPECT_TRUE(isRed(screen.pixel(preview.center())));
    EXPECT_TRUE(isRed(screen.pixel(preview.topLeft() + QPoint(2, 2))));
    EXPECT_TRUE(isRed(screen.pixel(preview.bottomRight() - QPoint(2, 2))));
    EXPECT_FALSE(isRed(screen.pixel(preview.topLeft() - QPoint(0, 3))));
    EXPECT_FALSE(isRed(screen.pixel(preview.bottomLeft() + QPoint(0, 3))));
    w.close();
    platform::setProgramFolderOverride(QString());
}
