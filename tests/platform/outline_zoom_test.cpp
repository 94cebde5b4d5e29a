// SPDX-License-Identifier: MIT
// The outline zoom of DrawAnimatedRects: its rectangles, and its quick refusal
// where no overlay can be shown.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>

#include "platform/desktop/outline_zoom.h"
#include "platform/desktop/window_calls.h"

using namespace karumia::platform;

namespace {

TEST(OutlineZoom, EachEdgeMovesLinearlyFromThePointToTheWindow)
{
    const QRect point(QPoint(100, 200), QSize(0, 0));
    const QRect window(0, 0, 1024, 768);
    struct Case {
        double t;
        QRect expected;
    } const cases[] = {
        { 0.0, QRect(100, 200, 0, 0) },
        { -1.0, QRect(100, 200, 0, 0) },
        { 0.5, QRect(50, 100, 512, 384) }, // edges 50..562, 100..484
        { 1.0, QRect(0, 0, 1024, 768) },
        { 2.0, QRect(0, 0, 1024, 768) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(outlineAt(point, window, c.t), c.expected);
        // closing runs the same path backwards
        EXPECT_EQ(outlineAt(window, point, 1.0 - c.t), c.expected);
    }
}

TEST(OutlineZoom, ReturnsAtOnceWhereNoOverlayCanBeShown)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(
        DrawAnimatedRects(&window, IDANI_CAPTION, QRect(10, 10, 0, 0), QRect(0, 0, 400, 300)));
    EXPECT_FALSE(
        drawOutlineZoom(QRect(10, 10, 0, 0), QRect(0, 0, 400, 300), std::chrono::seconds(5)));
    EXPECT_LT(clock.elapsed(), 1000);
    // only the caption kind is drawn
    EXPECT_FALSE(DrawAnimatedRects(&window, 1, QRect(), QRect()));
}

} // namespace
