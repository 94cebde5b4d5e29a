// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include <QImage>

#include "platform/gdi/gdi.h"
#include "slideshow/transition_frame.h"
#include "slideshow/transition_geometry.h"
#include "support/memory_dc.h"

namespace ks = karumia::slideshow;
namespace kp = karumia::platform;
using karumia::testsupport::MemoryDC;
using karumia::testsupport::noise;

namespace {

// The one-pass frame against the frame drawn call by call: a clearing fill and
// one StretchBlt per band, for every variant, every phase (the final one and
// one before the first included) and some screen sizes, odd ones among them.
// The frame starts in another colour, so a pixel the background misses shows.
// Paths the CPU does not have fall back to the widest it has.
TEST(FrameCompose, SamePixelsAsOneStretchBltPerBand)
{
    const std::pair<int, int> screens[] = { { 1024, 768 }, { 1920, 1080 }, { 1023, 767 },
        { 50, 30 }, { 30, 20 }, { 333, 517 }, { 24, 24 }, { 23, 47 } };
    const std::int32_t backBgr = 0x00102030;
    const QRgb back = qRgb(0x30, 0x20, 0x10);
    for (const auto& [W, H] : screens) {
        MemoryDC source(noise(W, H, 7));
        MemoryDC reference(QImage(W, H, QImage::Format_RGB32));
        MemoryDC fast(QImage(W, H, QImage::Format_RGB32));
        for (std::int16_t axis = 1; axis <= 2; ++axis)
            for (std::int16_t direction = 1; direction <= 2; ++direction)
                for (int k = 0; k <= ks::RotateSteps + 1; ++k) {
                    const ks::Variant variant { direction, axis };
                    std::vector<ks::BandCopy> copies;
                    kp::FillRect(reference.dc, 0, 0, W, H, backBgr);
                    for (int i = 0; i <= ks::lastBand(axis, W, H); ++i) {
                        const ks::BandCopy c { ks::bandDestination(variant, k, i, W, H),
                            ks::bandSource(axis, i, W, H) };
                        copies.push_back(c);
                        kp::StretchBlt(reference.dc, c.to.x, c.to.y, c.to.w, c.to.h, source.dc,
                            c.from.x, c.from.y, c.from.w, c.from.h, kp::SRCCOPY);
                    }
                    // Sixteen and eight pixels at a time where the CPU can, and one by one.
                    for (const auto widest : { ks::FrameCopies::Avx512, ks::FrameCopies::Avx2,
                             ks::FrameCopies::Singles }) {
                        ks::setFrameCopies(widest);
                        fast.image().fill(qRgb(0xF0, 0x0F, 0x55));
                        ASSERT_TRUE(ks::composeFrame(fast.image(), source.image(), copies, back));
                        ASSERT_TRUE(fast.image() == reference.image())
                            << W << "x" << H << " axis " << axis << " direction " << direction
                            << " k " << k << " copies " << int(widest);
                    }
                    ks::setFrameCopies(ks::FrameCopies::Avx512);
                }
    }
}

TEST(FrameCompose, OverlappingAndClippedCopiesDrawInOrder)
{
    MemoryDC source(noise(64, 48, 3));
    MemoryDC reference(QImage(40, 30, QImage::Format_RGB32));
    MemoryDC fast(QImage(40, 30, QImage::Format_RGB32));
    const std::vector<ks::BandCopy> copies = {
        { { -5, -3, 30, 20 }, { 0, 0, 64, 48 } },
        { { 10, 5, 40, 40 }, { 3, 4, 10, 7 } }, // enlarged, over the first, past the edges
        { { 0, 25, 0, 5 }, { 0, 0, 8, 8 } }, // empty
        { { 2, 22, 6, 3 }, { 5, 5, 12, 9 } }, // left of the first, over the rows it ends in
        { { 30, 21, 4, 6 }, { 0, 40, 8, 8 } }, // gaps either side, then one more copy left of it
        { { 1, 24, 3, 2 }, { 9, 9, 3, 2 } },
    };
    kp::FillRect(reference.dc, 0, 0, 40, 30, 0);
    for (const auto& c : copies)
        kp::StretchBlt(reference.dc, c.to.x, c.to.y, c.to.w, c.to.h, source.dc, c.from.x, c.from.y,
            c.from.w, c.from.h, kp::SRCCOPY);
    fast.image().fill(qRgb(0xF0, 0x0F, 0x55));
    ASSERT_TRUE(ks::composeFrame(fast.image(), source.image(), copies, qRgb(0, 0, 0)));
    EXPECT_TRUE(fast.image() == reference.image());
}

TEST(FrameCompose, LeavesWhatItDoesNotHandleToTheCaller)
{
    QImage src = noise(48, 48, 1);
    QImage dst(48, 48, QImage::Format_RGB32);
    dst.fill(Qt::red);
    const QImage before = dst;
    const std::vector<ks::BandCopy> mirrored = { { { 0, 0, -10, 10 }, { 0, 0, 10, 10 } } };
    EXPECT_FALSE(ks::composeFrame(dst, src, mirrored, 0));
    const std::vector<ks::BandCopy> outside = { { { 0, 0, 10, 10 }, { 40, 0, 10, 10 } } };
    EXPECT_FALSE(ks::composeFrame(dst, src, outside, 0));
    QImage other = src.convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(ks::composeFrame(dst, other, {}, 0));
    EXPECT_FALSE(ks::composeFrame(dst, dst, {}, 0));
    EXPECT_TRUE(dst == before);
}

} // namespace
