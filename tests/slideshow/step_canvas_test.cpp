// SPDX-License-Identifier: MIT
// A picture larger than the screen comes onto the show's canvas stretched by
// copying pixels, never blended: single-pixel detail stays black and white.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "platform/gdi/gdi.h"
#include "slideshow/step_canvas.h"
#include "support/memory_dc.h"

namespace kp = karumia::platform;
namespace ks = karumia::slideshow;

TEST(StepCanvas, ABigPictureIsStretchedWithoutBlending)
{
    QTemporaryDir dir;
    // 2048 x 1024 of alternating single pixels on a 1024 x 768 screen:
    // 1024 x 512 at 0, 128.
    QImage board(2048, 1024, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    for (const char* format : { "BMP", "JPG" }) {
        SCOPED_TRACE(format);
        const QString path = dir.filePath(QStringLiteral("board.") + QString::fromLatin1(format));
        ASSERT_TRUE(board.save(path, format, 100));
        karumia::testsupport::MemoryDC canvas(QImage(1024, 768, QImage::Format_RGB32));
        kp::FillRect(canvas.dc, 0, 0, 1024, 768, 0x00FF00);
        const ks::ComposedPicture composed
            = ks::composePicture(canvas.dc, 1024, 768, path, canvas.dc, 0x00FF00);
        ASSERT_TRUE(composed.loaded);
        EXPECT_EQ(QSize(composed.PicW, composed.PicH), QSize(2048, 1024));
        const QImage shown = canvas.image();
        EXPECT_EQ(shown.pixel(500, 127), qRgb(0, 255, 0)) << "the background above";
        int grey = 0;
        for (int y = 128; y < 640; ++y)
            for (int x = 0; x < 1024; ++x)
                grey += std::abs(qGray(shown.pixel(x, y)) - 127) < 64 ? 1 : 0;
        EXPECT_EQ(grey, 0) << "pixels blended into grey, of 1024 x 512";
    }
}
