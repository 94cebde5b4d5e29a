// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/gdi/gdi.h"

using namespace karumia::platform;

// Where the platform refuses a capture, the desktop DC is a canvas of the
// screen's size in the caller's background colour.
TEST(DesktopFallback, CanvasInTheBackgroundColour)
{
    const int dcs = liveDCs();
    const int bitmaps = liveBitmaps();
    const HDC desktop = GetDC(GetDesktopWindow(), 0x00FF00);
    ASSERT_NE(desktop, 0u);
    const QImage* canvas = dcImage(desktop);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_EQ(canvas->pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(canvas->pixel(canvas->width() - 1, canvas->height() - 1), 0xFF00FF00u);

    const HDC plain = CreateCompatibleDC(0);
    EXPECT_EQ(ReleaseDC(GetDesktopWindow(), plain), 0) << "not a window's DC";
    EXPECT_TRUE(DeleteDC(plain));
    EXPECT_EQ(GetDC(0x1234), 0u) << "no such window";
    EXPECT_EQ(ReleaseDC(GetDesktopWindow(), desktop), 1);
    EXPECT_EQ(liveDCs(), dcs);
    EXPECT_EQ(liveBitmaps(), bitmaps);
}
