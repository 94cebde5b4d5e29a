// SPDX-License-Identifier: MIT
// The viewer on a screen of two device pixels per pixel: the picture is placed
// and shown in device pixels, one picture pixel on one screen pixel.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include "common/app_settings.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/window_calls.h"
#include "viewer/karumia_pre.h"

using namespace karumia;

TEST(ViewerOnHiDpi, PlacesAndShowsThePictureInDevicePixels)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    platform::setAnimatedRectsHandler(
        [](QWidget*, int, const QRect&, const QRect&) { return true; });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppSettings = AppSettingsRecord();
    AppSettings.SlideBackColor = 0x0000FF00;
    // 300 x 200, a one-pixel checkerboard of red and blue: blocky drawing would show pairs.
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
    const QString file = dir.filePath("checker.png");
    ASSERT_TRUE(picture.save(file));

    viewer::Karumia_pre pre(file);
    pre.Form_Load();
    EXPECT_EQ(pre.geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(pre.ScreenWidthPx, 2048);
    EXPECT_EQ(pre.ScreenHeightPx, 1536);
    // unscaled at ((2048 - 300) / 2, (1536 - 200) / 2)
    const QImage stored = pre.Display->image();
    ASSERT_EQ(stored.size(), QSize(2048, 1536));
    const QImage shown = pre.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(2048, 1536));
    for (const QImage* image : { &stored, &shown }) {
        EXPECT_EQ(image->pixel(873, 668), qRgb(0, 255, 0));
        EXPECT_EQ(image->pixel(874, 668), qRgb(255, 0, 0));
        EXPECT_EQ(image->pixel(875, 668), qRgb(0, 0, 255));
        EXPECT_EQ(image->pixel(874, 669), qRgb(0, 0, 255));
        EXPECT_EQ(image->pixel(1173, 867), qRgb(255, 0, 0));
        EXPECT_EQ(image->pixel(1174, 867), qRgb(0, 255, 0));
    }
    pre.Form_Unload();
    platform::setAnimatedRectsHandler({});
}
