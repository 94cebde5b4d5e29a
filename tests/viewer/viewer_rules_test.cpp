// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "viewer/viewer_rules.h"

using karumia::viewer::placeShown;
using karumia::viewer::reducedDecodeSize;

namespace {

struct PlacementCase {
    int sw, sh, pw, ph;
    bool scaled;
    int x, y, w, h;
};

TEST(ViewerPlacement, UnscaledWhenItFitsOtherwiseByTheOrientationOfThePicture)
{
    const PlacementCase cases[] = {
        { 1024, 768, 300, 200, false, 362, 284, 300, 200 },
        { 1024, 768, 1024, 768, false, 0, 0, 1024, 768 },
        { 1024, 768, 2048, 1536, true, 0, 0, 1024, 768 },
        { 1024, 768, 1000, 2000, true, 320, 0, 384, 768 },
        // landscape by the picture, so cut at top and bottom: H = 930.909...
        { 1024, 768, 1100, 1000, true, 0, -81, 1024, 931 },
        // H = 426.666..., 768 - H = 341.333... rounds to 341, halved to 170
        { 1024, 768, 1200, 500, true, 0, 170, 1024, 427 },
        // a square is scaled as a portrait is, by the height
        { 1024, 768, 700, 700, false, 162, 34, 700, 700 },
        { 1024, 768, 900, 900, true, 128, 0, 768, 768 },
        // one row too tall: landscape, so by the width; 787.456 tall, -19.456 -> -19 -> -9
        { 1024, 768, 1000, 769, true, 0, -9, 1024, 787 },
        // halves go to the even neighbour: 768.5 -> 768 (-0.5 -> 0), 769.5 -> 770 (-1.5 -> -2 ->
        // -1)
        { 1024, 768, 2048, 1537, true, 0, 0, 1024, 768 },
        { 1024, 768, 2048, 1539, true, 0, -1, 1024, 770 },
        // the remainder of an odd difference is dropped
        { 1024, 768, 57, 57, false, 483, 355, 57, 57 },
        { 1366, 768, 1920, 1080, true, 0, 0, 1366, 768 }, // H = 768.375 rounds to 768
        { 1366, 768, 1000, 1500, true, 427, 0, 512, 768 },
        { 1366, 768, 1367, 100, true, 0, 334, 1366, 100 }, // H = 99.93 -> 100, 668.07 -> 668
        { 1920, 1200, 4000, 3000, true, 0, -120, 1920, 1440 },
        { 1920, 1200, 3000, 4000, true, 510, 0, 900, 1200 },
        { 1920, 1200, 1920, 1201, true, 0, 0, 1920, 1201 }, // -1 halves to 0
        { 3840, 2160, 6000, 4000, true, 0, -200, 3840, 2560 },
        { 3840, 2160, 4000, 6000, true, 1200, 0, 1440, 2160 },
        { 3840, 2160, 3840, 2160, false, 0, 0, 3840, 2160 },
        { 3840, 2160, 3000, 2000, false, 420, 80, 3000, 2000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " on " << c.sw << "x" << c.sh);
        const auto p = placeShown(c.sw, c.sh, c.pw, c.ph);
        EXPECT_EQ(p.scaled, c.scaled);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.w, c.w);
        EXPECT_EQ(p.h, c.h);
    }
}

struct DecodeCase {
    int pw, ph, w, h;
    int rw, rh; // 0 x 0: the full size
};

TEST(ViewerDecodeSize, TheSmallestWholeEighthThatStillCoversTheDrawnSize)
{
    const DecodeCase cases[] = {
        { 4000, 3000, 1920, 1440, 2000, 1500 }, // 4/8
        { 4000, 3000, 1024, 768, 1500, 1125 }, // 3/8
        { 4000, 3000, 500, 375, 500, 375 }, // 1/8
        { 4000, 3000, 2001, 1500, 2500, 1875 }, // 5/8
        { 4032, 3024, 1920, 1440, 2016, 1512 }, // 4/8
        { 6000, 4000, 3840, 2560, 4500, 3000 }, // 6/8
        { 2048, 1536, 1024, 768, 1024, 768 }, // 4/8, exactly the drawn size
        { 1100, 1000, 1024, 931, 0, 0 }, // needs more than 7/8
        { 4001, 3000, 1920, 1440, 0, 0 }, // no eighth of 4001 is whole
        { 4002, 3000, 1920, 1440, 2001, 1500 }, // 4/8 of an even width is whole
        { 3000, 4000, 810, 1080, 1125, 1500 }, // portrait, 3/8
        { 1000, 1000, 0, 0, 0, 0 }, // nothing drawn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " drawn " << c.w << "x" << c.h);
        const QSize expected = c.rw == 0 ? QSize() : QSize(c.rw, c.rh);
        EXPECT_EQ(reducedDecodeSize(QSize(c.pw, c.ph), QSize(c.w, c.h)), expected);
    }
}

} // namespace
