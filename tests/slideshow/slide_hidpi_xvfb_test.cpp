// SPDX-License-Identifier: MIT
// A show on the real X server with the windows scaled by two (QT_SCALE_FACTOR=2):
// the 1024 x 768 screen is 512 x 384 logical pixels, and the show still takes
// the whole screen at its own resolution and puts every picture pixel on one
// of the screen's.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include "common/app_settings.h"
#include "platform/desktop/picture_box.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "support/window_pixels.h"
#include "support/x_session.h"

namespace ks = karumia::slideshow;
using karumia::AppSettings;
using karumia::e2e::waitUntil;

namespace {

QImage checkerboard(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    return image;
}

TEST(SlideShowHiDpiOnX, TheWholeScreenAtItsOwnResolution)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    ASSERT_EQ(screen->geometry().size(), QSize(512, 384));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("checks.bmp"));
    ASSERT_TRUE(checkerboard(600, 400).save(path, "BMP"));
    AppSettings = {};
    AppSettings.SlideBackColor = 0x0000FF00; // green
    AppSettings.RotationSpeed = 5;
    AppSettings.SlideInterval = 10;
    ks::SlideFiles = { path };
    ks::SlideLastIndex = 0;

    // Something on the desktop in its lower right quarter: logical 300,200,
    // 100 x 80 is 600,400, 200 x 160 of the screen.
    karumia::testsupport::SolidWindow marker(QRect(300, 200, 100, 80), QColor(255, 0, 255));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage seen = screen->grabWindow(0).toImage();
            return seen.size() == QSize(1024, 768) && seen.pixel(700, 480) == qRgb(255, 0, 255);
        },
        std::chrono::milliseconds(5000)));

    ks::SlideOptions options;
    options.masterPath = dir.filePath(QStringLiteral("Master.bmp"));
    options.holdOffScreenSaver = false;
    ks::Karumia_slide show(options);
    bool turned = false;
    QObject::connect(
        &show, &ks::Karumia_slide::frameShown, [&](int k) { turned = turned || k > 48; });
    show.Form_Load();
    EXPECT_EQ(show.ScreenW, 1024);
    EXPECT_EQ(show.ScreenH, 768);
    const QImage snapshot = show.Pic_DD->image();
    ASSERT_EQ(snapshot.size(), QSize(1024, 768));
    EXPECT_EQ(snapshot.pixel(602, 402), qRgb(255, 0, 255));
    EXPECT_EQ(snapshot.pixel(797, 557), qRgb(255, 0, 255));
    EXPECT_EQ(snapshot.pixel(598, 398), qRgb(0, 0, 0)); // Xvfb's bare root window
    marker.hide();

    ASSERT_TRUE(waitUntil([&] { return turned; }, std::chrono::milliseconds(10000)));
    // The picture fits: unscaled at (1024 - 600) \ 2, (768 - 400) \ 2, one
    // screen pixel to each of its pixels.
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return shot.size() == QSize(1024, 768)
                && shot.copy(212, 184, 600, 400) == checkerboard(600, 400);
        },
        std::chrono::milliseconds(3000)))
        << "the picture is not on the screen one to one";
    EXPECT_EQ(shot.pixel(211, 184), qRgb(0, 255, 0));
    show.StopSlide();
}

} // namespace
