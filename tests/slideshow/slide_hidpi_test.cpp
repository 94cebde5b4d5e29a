// SPDX-License-Identifier: MIT
// The slideshow on a screen with two device pixels to the logical one (the
// offscreen platform scaled by QT_SCALE_FACTOR=2): the show works in the
// screen's real pixels, from the desktop snapshot to the last frame.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "common/app_settings.h"
#include "common/surfaces.h"
#include "platform/desktop/picture_box.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "support/recording_mci.h"
#include "support/window_pixels.h"

namespace ks = karumia::slideshow;
using karumia::AppSettings;

namespace {

// One-pixel black and white squares: any scaling on the way to the screen blurs
// or doubles them.
QImage checkerboard(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    return image;
}

} // namespace

TEST(SlideShowHiDpi, WorksInTheScreensRealPixels)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 1024, 768));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppSettings = {};
    AppSettings.SlideBackColor = 0x00336699;
    AppSettings.RotationSpeed = 5;
    karumia::testsupport::RecordingMci mci;
    karumia::testsupport::ScopedMciBackend mciGuard { mci };
    mci.setDefaultReply("", 0);

    // Something on the desktop in the lower right quarter.
    karumia::testsupport::SolidWindow desktop(QRect(600, 400, 200, 150), QColor(0x20, 0x90, 0xD0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
    QCoreApplication::processEvents();

    const QString picture = dir.filePath(QStringLiteral("checks.bmp"));
    ASSERT_TRUE(checkerboard(1000, 700).save(picture, "BMP"));
    ks::SlideFiles = { picture };
    ks::SlideLastIndex = 0;
    ks::SlideOptions options;
    options.masterPath = dir.filePath(QStringLiteral("Master.bmp"));
    options.random = [] { return 0.0; }; // horizontal bands
    options.waitForRefresh = [] {};
    options.holdOffScreenSaver = false;
    ks::Karumia_slide show(options);
    show.Form_Load();

    EXPECT_EQ(show.ScreenW, 2048);
    EXPECT_EQ(show.ScreenH, 1536);
    EXPECT_EQ(show.Display->imageSize(), QSize(2048, 1536));
    EXPECT_EQ(karumia::common::Surfaces(0).bmWidth, 2048);
    EXPECT_EQ(karumia::common::Surfaces(0).bmHeight, 1536);
    // The snapshot is the whole screen as the platform captures it, at the
    // screen's own resolution.
    const QImage snapshot = show.Pic_DD->image();
    ASSERT_EQ(snapshot.size(), QSize(2048, 1536));
    const QImage capture = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(capture.size(), QSize(2048, 1536));
    EXPECT_EQ(snapshot, capture);
    desktop.hide();

    // Every frame reaches the screen pixel for pixel, the bands' edges included.
    int framesCompared = 0;
    QObject::connect(&show, &ks::Karumia_slide::frameShown, &show, [&](int k) {
        if (k != 10 && k != 35)
            return;
        SCOPED_TRACE(k);
        const QImage shown = karumia::testsupport::backingStorePixels(show);
        ASSERT_EQ(shown.size(), QSize(2048, 1536));
        EXPECT_EQ(shown, show.Display->image().convertToFormat(QImage::Format_RGB32));
        ++framesCompared;
    });
    show.Timer3_Timer();
    EXPECT_EQ(framesCompared, 2);
    // The picture fits: unscaled at ((2048 - 1000) \ 2, (1536 - 700) \ 2), one
    // device pixel to each of its pixels.
    const QImage shown = karumia::testsupport::backingStorePixels(show);
    EXPECT_EQ(shown.copy(524, 418, 1000, 700), checkerboard(1000, 700));
    EXPECT_EQ(QColor(shown.pixel(523, 418)), QColor(0x99, 0x66, 0x33));
    show.StopSlide();
}
