// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/gdi/gdi.h"
#include "support/window_pixels.h"

using namespace karumia::platform;

// Under a real X server the desktop DC holds the screen as it is: a window
// painted in one colour shows at its place.
TEST(DesktopCapture, HoldsTheScreenAsItIs)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    karumia::testsupport::SolidWindow window(QRect(100, 120, 200, 150), QColor(0x20, 0x90, 0xD0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const int dcs = liveDCs();
    const int bitmaps = liveBitmaps();
    const HDC desktop = GetDC(GetDesktopWindow(), 0x0000FF);
    ASSERT_NE(desktop, 0u);
    const QImage* screen = dcImage(desktop);
    ASSERT_NE(screen, nullptr);
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(screen->size(), size);
    const QPoint inside = window.geometry().center();
    EXPECT_EQ(QColor(screen->pixel(inside)), QColor(0x20, 0x90, 0xD0));

    // A copy from the desktop into a canvas, as the slideshow takes its snapshot.
    const HDC canvas = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateCompatibleBitmap(canvas, size.width(), size.height());
    const HGDIOBJ old = SelectObject(canvas, bitmap);
    EXPECT_TRUE(BitBlt(canvas, 0, 0, size.width(), size.height(), desktop, 0, 0, SRCCOPY));
    EXPECT_EQ(QColor(dcImage(canvas)->pixel(inside)), QColor(0x20, 0x90, 0xD0));
    SelectObject(canvas, old);
    DeleteObject(bitmap);
    DeleteDC(canvas);

    EXPECT_EQ(ReleaseDC(GetDesktopWindow(), desktop), 1);
    EXPECT_EQ(liveDCs(), dcs);
    EXPECT_EQ(liveBitmaps(), bitmaps);
}
