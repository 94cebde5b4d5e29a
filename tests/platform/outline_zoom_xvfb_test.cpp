// SPDX-License-Identifier: MIT
// The outline zoom on a real X server without a window manager or compositor:
// drawn over a picture of the screen, gone when the call returns, in bounded time.
#include <gtest/gtest.h>

#include <QApplication>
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

// A window the zoom opens, whose first picture is red all over.
class RedWindow : public QWidget, public ZoomTarget {
public:
    explicit RedWindow(const QRect& geometry)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setGeometry(geometry);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::red);
        setPalette(p);
        setAutoFillBackground(true);
    }
    QPixmap zoomLastFrame() override
    {
        ++asked;
        QPixmap picture(size());
        picture.fill(Qt::red);
        return picture;
    }
    int asked = 0;
};

TEST(OutlineZoomOnX, EndsOnTheWindowItOpensAndHoldsItUntilTheWindowIsDrawn)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect all = screen->geometry();
    karumia::testsupport::SolidWindow desk(all, QColor(128, 128, 128));
    const QPoint centre = all.center();
    const auto middleRow
        = [&] { return screen->grabWindow(0, 0, centre.y(), all.width(), 1).toImage(); };
    ASSERT_TRUE(waitFor([&] { return middleRow().pixel(10, 0) == qRgb(128, 128, 128); }, 5000));

    RedWindow window(all);
    EXPECT_TRUE(DrawAnimatedRects(&window, IDANI_CAPTION, QRect(centre, QSize(0, 0)), all));
    EXPECT_EQ(window.asked, 1);
    // The zoom's last frame is the window's picture, and stays while the
    // window is not yet on the screen: the grey desk never shows between.
    EXPECT_EQ(middleRow().pixel(10, 0), qRgb(255, 0, 0));
    EXPECT_EQ(whiteIn(middleRow()), 0);
    QElapsedTimer clock;
    clock.start();
    bool desktopShown = false;
    waitFor(
        [&] {
            desktopShown = desktopShown || middleRow().pixel(10, 0) != qRgb(255, 0, 0);
            return clock.elapsed() > 100;
        },
        1000);
    window.show();
    const auto overlays = [&] {
        int n = 0;
        for (const QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() && w != &desk && w != &window;
        return n;
    };
    EXPECT_TRUE(waitFor(
        [&] {
            desktopShown = desktopShown || middleRow().pixel(10, 0) != qRgb(255, 0, 0);
            return overlays() == 0;
        },
        3000))
        << "the zoom's last frame stayed after the window was drawn";
    EXPECT_FALSE(desktopShown);
    EXPECT_EQ(middleRow().pixel(10, 0), qRgb(255, 0, 0));
}

// A window already on the screen (or a zoom that closes one) leaves nothing behind.
TEST(OutlineZoomOnX, ClosingZoomAsksNoPictureAndHoldsNothing)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QRect all = QGuiApplication::primaryScreen()->geometry();
    karumia::testsupport::SolidWindow desk(all, QColor(128, 128, 128));
    RedWindow window(all);
    window.show();
    EXPECT_TRUE(DrawAnimatedRects(&window, IDANI_CAPTION, all, QRect(all.center(), QSize(0, 0))));
    EXPECT_EQ(window.asked, 0);
    int visible = 0;
    for (const QWidget* w : QApplication::topLevelWidgets())
        visible += w->isVisible() && w != &desk && w != &window;
    EXPECT_EQ(visible, 0);
}

} // namespace
