// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "slideshow/band_table.h"
#include "slideshow/transition_geometry.h"

namespace ks = karumia::slideshow;
using ks::BandRect;

namespace {

TEST(BandGeometry, WorkedFiguresOn1024x768)
{
    const struct {
        ks::Variant variant;
        int k, i;
        BandRect expected;
    } cases[] = {
        // axis 1, direction 1, k = 12: x 3i, y 12i + 192, width 1024 - 6i, height 12
        { { 1, 1 }, 12, 0, { 0, 192, 1024, 12 } },
        { { 1, 1 }, 12, 31, { 93, 564, 838, 12 } },
        { { 1, 1 }, 12, 10, { 30, 312, 964, 12 } },
        // axis 2, direction 1, k = 12: x 12i + 252, y 3(41 - i), width 12, height 768 - 6(41 - i)
        { { 1, 2 }, 12, 0, { 252, 123, 12, 522 } },
        { { 1, 2 }, 12, 41, { 744, 0, 12, 768 } },
        { { 1, 2 }, 12, 20, { 492, 63, 12, 642 } },
        // variant (1, 1) at k = 25: one-pixel bands about the centre line, the top inset most
        { { 1, 1 }, 25, 0, { 178, 368, 1024 - 356, 1 } },
        { { 1, 1 }, 25, 31, { 0, 399, 1024, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant.Direction << ","
                                        << c.variant.Axis << " k " << c.k << " band " << c.i);
        EXPECT_EQ(ks::bandDestination(c.variant, c.k, c.i, 1024, 768), c.expected);
    }
}

TEST(BandGeometry, AllEightRowsAtEveryPhaseAndBand)
{
    const std::pair<int, int> screens[]
        = { { 1024, 768 }, { 1920, 1080 }, { 800, 600 }, { 50, 30 } };
    for (const auto& [W, H] : screens)
        for (std::int16_t axis = 1; axis <= 2; ++axis)
            for (std::int16_t direction = 1; direction <= 2; ++direction)
                for (int k = 1; k <= 48; ++k)
                    for (int i = 0; i <= ks::lastBand(axis, W, H); ++i) {
                        const BandRect got = ks::bandDestination({ direction, axis }, k, i, W, H);
                        ASSERT_EQ(got, bandTableRow(axis, direction, k, i, W, H))
                            << W << "x" << H << " axis " << axis << " direction " << direction
                            << " k " << k << " band " << i;
                    }
}

TEST(BandGeometry, BandCountsAndSources)
{
    EXPECT_EQ(ks::lastBand(1, 1024, 768), 31); // 32 rows of bands, no row left out
    EXPECT_EQ(ks::lastBand(2, 1024, 768), 41); // 42 columns: 0..1007, 16 left for the final frame
    EXPECT_EQ(ks::bandSource(2, 41, 1024, 768), (BandRect { 984, 0, 24, 768 }));
    EXPECT_EQ(ks::bandSource(1, 31, 1024, 768), (BandRect { 0, 744, 1024, 24 }));
    EXPECT_EQ(ks::lastBand(1, 1024, 23), -1); // a screen lower than one band draws no band
}

TEST(BandGeometry, TheTaperedEdgeOfEachVariant)
{
    // Turning away at k = 12, the shrinking edge has the largest inset.
    const BandRect top = ks::bandDestination({ 1, 1 }, 12, 0, 1024, 768);
    const BandRect bottom = ks::bandDestination({ 1, 1 }, 12, 31, 1024, 768);
    EXPECT_GT(top.w, bottom.w); // direction 1, axis 1: the bottom shrinks
    const BandRect top2 = ks::bandDestination({ 2, 1 }, 12, 0, 1024, 768);
    const BandRect bottom2 = ks::bandDestination({ 2, 1 }, 12, 31, 1024, 768);
    EXPECT_LT(top2.w, bottom2.w); // direction 2: the top shrinks
    const BandRect left = ks::bandDestination({ 1, 2 }, 12, 0, 1024, 768);
    const BandRect right = ks::bandDestination({ 1, 2 }, 12, 41, 1024, 768);
    EXPECT_LT(left.h, right.h); // direction 1, axis 2: the left shrinks
    const BandRect left2 = ks::bandDestination({ 2, 2 }, 12, 0, 1024, 768);
    const BandRect right2 = ks::bandDestination({ 2, 2 }, 12, 41, 1024, 768);
    EXPECT_GT(left2.h, right2.h);
}

TEST(BandGeometry, EdgeOnAndFinalPhases)
{
    EXPECT_EQ(ks::frameKind(24), ks::FrameKind::Away);
    EXPECT_EQ(ks::bandDestination({ 1, 1 }, 24, 5, 1024, 768).h, 0); // edge-on: nothing drawn
    EXPECT_EQ(ks::bandDestination({ 1, 2 }, 24, 5, 1024, 768).w, 0);
    EXPECT_EQ(ks::frameKind(25), ks::FrameKind::In);
    EXPECT_EQ(ks::frameKind(48), ks::FrameKind::In);
    for (int k : { 0, -1, 49, 50, 96 }) {
        EXPECT_EQ(ks::frameKind(k), ks::FrameKind::Final) << k;
        EXPECT_EQ(ks::bandDestination({ 1, 1 }, k, 0, 1024, 768), BandRect {}) << k;
    }
}

TEST(FrameCount, BySpeed)
{
    const std::pair<int, int> cases[] = {
        { 1, 49 },
        { 2, 25 },
        { 3, 17 },
        { 4, 13 },
        { 5, 10 },
        // out of range (hand-edited settings): the first frame is the final one
        { 0, 1 },
        { -2, 1 },
        { 49, 1 },
        { 32767, 1 },
        { 48, 2 },
    };
    for (const auto& [speed, frames] : cases)
        EXPECT_EQ(ks::frameCount(speed), frames) << "speed " << speed;
}

TEST(Variants, FourEquallyLikely)
{
    const std::pair<double, ks::Variant> cases[] = {
        { 0.0, { 1, 1 } },
        { 0.2499, { 1, 1 } },
        { 0.25, { 2, 1 } },
        { 0.4999, { 2, 1 } },
        { 0.5, { 1, 2 } },
        { 0.7499, { 1, 2 } },
        { 0.75, { 2, 2 } },
        { 0.99999, { 2, 2 } },
    };
    for (const auto& [r, v] : cases) {
        const ks::Variant got = ks::variantFor(r);
        EXPECT_EQ(got, v) << r;
    }
}

} // namespace
