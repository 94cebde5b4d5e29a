// SPDX-License-Identifier: MIT
// The outline zoom on a real X server without a window manager or compositor:
// drawn over a picture of the screen, gone when the call returns, in bounded time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "platform/desktop/outline_zoom.h"
#include "platform/desktop/window_calls.h"
#include "support/window_pixels.h"

using namespace karumia::platform;

namespace {

bool waitFor(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

int whiteIn(const QImage& row)
{
    int n = 0;
    for (int x = 0; x < row.width(); ++x)
        n += (row.pixel(x, 0) & 0xFFFFFF) == 0xFFFFFF;
    return n;
}

TEST(OutlineZoomOnX, DrawsTheOutlineOverTheScreenAndReturnsWhenDone)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect all = screen->geometry();
    // A grey desktop, so the outline's white line stands out.
    karumia::testsupport::SolidWindow desk(all, QColor(128, 128, 128));
    const QPoint centre = all.center();
    const auto middleRow
        = [&] { return screen->grabWindow(0, 0, centre.y(), all.width(), 1).toImage(); };
    ASSERT_TRUE(waitFor([&] { return middleRow().pixel(10, 0) == qRgb(128, 128, 128); }, 5000));

    // Halfway, the outline crosses the middle row twice.
    int whiteHalfway = -1;
    QTimer::singleShot(150, [&] { whiteHalfway = whiteIn(middleRow()); });
    QElapsedTimer clock;
    clock.start();
    const bool drawn = DrawAnimatedRects(&desk, IDANI_CAPTION, QRect(centre, QSize(0, 0)), all);
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(drawn);
    EXPECT_GE(took, kOutlineZoomTime.count() - 20);
    EXPECT_LT(took, kOutlineZoomTime.count() + 1000);
    EXPECT_GE(whiteHalfway, 2) << "no outline on the screen during the zoom";

    // Afterwards the screen is the desktop again.
    EXPECT_TRUE(waitFor([&] { return whiteIn(middleRow()) == 0; }, 3000));
}

} // namespace
