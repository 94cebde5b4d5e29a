// SPDX-License-Identifier: MIT
// One real show on a real X server: its own timers, frame pacing and
// full-screen window; the screen is read back and checked by pixels.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include "common/app_settings.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "support/window_pixels.h"
#include "support/x_session.h"

namespace ks = karumia::slideshow;
using karumia::AppSettings;
using karumia::e2e::waitUntil;

namespace {

TEST(SlideShowOnX, FirstPictureTurnsInPlacedOnTheScreen)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1024, 768));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 1100 x 700: scaled to 1024 x 652 at 0,58; red above the middle row, blue below
    QImage picture(1100, 700, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 350; y < 700; ++y)
        for (int x = 0; x < 1100; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    const QString path = dir.filePath("wide.jpg");
    ASSERT_TRUE(picture.save(path, "JPG", 95));

    AppSettings = {};
    AppSettings.SlideBackColor = 0x0000FF00; // green
    AppSettings.RotationSpeed = 5;
    AppSettings.SlideInterval = 10;
    ks::SlideFiles = { path };
    ks::SlideLastIndex = 0;

    // Something on the desktop for the snapshot to keep.
    karumia::testsupport::SolidWindow marker(QRect(100, 100, 200, 100), QColor(255, 0, 255));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage seen = screen->grabWindow(0, 150, 150, 1, 1).toImage();
            return !seen.isNull() && seen.pixel(0, 0) == qRgb(255, 0, 255);
        },
        std::chrono::milliseconds(5000)));

    ks::SlideOptions options;
    options.masterPath = dir.filePath("Master.bmp");
    ks::Karumia_slide show(options);
    std::vector<int> frames;
    std::vector<qint64> frameTimes;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&show, &ks::Karumia_slide::frameShown, [&](int k) {
        frames.push_back(k);
        frameTimes.push_back(clock.nsecsElapsed());
    });
    bool finished = false;
    QObject::connect(&show, &ks::Karumia_slide::finished, [&] { finished = true; });
    show.Form_Load();
    // The snapshot of the desktop as it was, stored before the window showed.
    const QImage snapshot(options.masterPath);
    ASSERT_EQ(snapshot.size(), QSize(1024, 768));
    EXPECT_EQ(snapshot.pixel(150, 150), qRgb(255, 0, 255));
    EXPECT_EQ(snapshot.pixel(50, 50), qRgb(0, 0, 0)); // Xvfb's bare root window
    marker.hide();
    ASSERT_TRUE(waitUntil(
        [&] { return !frames.empty() && frames.back() > 48; }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(frames.size(), 10u);
    // At most one frame per display refresh, so the turn can be seen.
    const double hz = screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
    ASSERT_EQ(frameTimes.size(), frames.size());
    EXPECT_GE(double(frameTimes.back() - frameTimes.front()), 0.9 * 9 * 1e9 / hz);
    // let the X server show the last frame
    waitUntil([] { return false; }, std::chrono::milliseconds(200));

    const QImage shot = screen->grabWindow(0).toImage();
    ASSERT_EQ(shot.size(), QSize(1024, 768));
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40
            && std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    const QRgb green = qRgb(0, 255, 0), red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    for (int x : { 0, 300, 1023 }) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(shot.pixel(x, 57), green));
        EXPECT_TRUE(near(shot.pixel(x, 58), red));
        EXPECT_TRUE(near(shot.pixel(x, 300), red));
        EXPECT_TRUE(near(shot.pixel(x, 500), blue));
        EXPECT_TRUE(near(shot.pixel(x, 709), blue));
        EXPECT_TRUE(near(shot.pixel(x, 710), green));
    }

    // a real mouse click over the show ends it
    QProcess click;
    click.start("xdotool", { "mousemove", "512", "384", "click", "1" });
    ASSERT_TRUE(click.waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return finished; }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(show.isClosed());
    EXPECT_FALSE(QFile::exists(options.masterPath));
}

} // namespace
