// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "rules/centring.h"
#include "rules/colour.h"
#include "rules/rounding.h"
#include "rules/utf8_cut.h"

namespace {

using namespace karumia::rules;

// Pins the small arithmetic rules with tables of inputs and results: rounding halves to even,
// integer division with rounded operands, centring, conversion between BGR integers and colours,
// and cutting UTF-8 at a character boundary. The tests share no state and call no common helper,
// so a table row can be added or changed on its own.
TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    const std::pair<double, int> cases[] = {
        { 0.5, 0 },
        { 1.5, 2 },
        { 2.5, 2 },
        { 3.5, 4 },
        { 2.51, 3 },
        { 2.4999, 2 },
        { 7.0, 7 },
        { -0.5, 0 },
        { -1.5, -2 },
        { -2.5, -2 },
        { -76.8, -77 },
        { 651.6, 652 },
        { 614.4, 614 },
        { 930.909, 931 },
        { 426.666, 427 },
    };
    // Both forms must agree for the same input, so each row is checked against the two of them.
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(roundHalfEven(value), expected) << value;
        EXPECT_EQ(roundHalfEvenInt(value), expected) << value;
    }
}

TEST(Rounding, IntegerDivisionRoundsItsOperandsFirstAndDropsTheRemainder)
{
    // Order matters: 3.5 by 2 is 4 by 2 = 2, not 1.75 cut to 1, and 7 by 2.5 is 7 by 2 = 3.
    struct Case {
        double a, b;
        std::int64_t expected;
    } const cases[] = {
        { 177, 2, 88 }, // 297 - 120 halved
        { -3, 2, -1 }, // toward zero
        { 2.5, 2, 1 }, // 2.5 rounds to 2
        { 3.5, 2, 2 }, // 3.5 rounds to 4
        { 341.333, 2, 170 }, { 7, 2.5, 3 }, // the divisor rounds too: 7 \ 2
        { 7, 0.4, 0 }, // a divisor that rounds to 0 gives 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundedIntDiv(c.a, c.b), c.expected) << c.a << " \\ " << c.b;
}

TEST(Centring, DifferenceRoundedThenHalvedWithTheRemainderDropped)
{
    // 120 - 64.5 = 55.5 rounds to 56 and gives 28; 120 - 63.5 = 56.5 also rounds to 56. An inner
    // size larger than the outer gives a negative offset: -162.909 rounds to -163, and half of
    // that is -81 toward zero.
    struct Case {
        double outer, inner;
        int expected;
    } const cases[] = {
        { 120, 43, 38 },
        { 120, 64.5, 28 },
        { 120, 63.5, 28 },
        { 297, 120, 88 },
        { 1024, 300, 362 },
        { 768, 200, 284 },
        { 768, 930.909, -81 },
        { 0, 3, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(centredOffset(c.outer, c.inner), c.expected) << c.outer << " " << c.inner;
}

TEST(Colour, RedIsTheLowByteAndTheHighByteIsIgnored)
{
    // In 0x00745C3C the low byte 3C is red, 5C green and 74 blue, the reverse of QRgb's order.
    struct Case {
        std::int32_t bgr;
        QRgb rgb;
    } const cases[] = {
        { 0x000000FF, qRgb(255, 0, 0) },
        { 0x0000FF00, qRgb(0, 255, 0) },
        { 0x00FF0000, qRgb(0, 0, 255) },
        { 0x00FFFFFF, qRgb(255, 255, 255) },
        { 0x00745C3C, qRgb(0x3C, 0x5C, 0x74) },
        { static_cast<std::int32_t>(0xFF123456), qRgb(0x56, 0x34, 0x12) },
        { -1, qRgb(255, 255, 255) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rgbFromBgr(c.bgr), c.rgb) << std::hex << c.bgr;
        EXPECT_EQ(colorFromBgr(c.bgr).rgb(), c.rgb) << std::hex << c.bgr;
        // The way back has no high byte to restore, so the input is masked first: -1 comes back as
        // 0x00FFFFFF.
        EXPECT_EQ(bgrFromColor(QColor::fromRgb(c.rgb)), c.bgr & 0x00FFFFFF) << std::hex << c.bgr;
    }
}

TEST(Utf8Cut, NeverSplitsACharacter)
{
    const std::string_view text = "aé設定"; // 1 + 2 + 3 + 3 bytes
    // Characters end at bytes 1, 3, 6 and 9. A limit of 5 falls inside the third character and
    // steps back to 3; one beyond the text gives its full length.
    const std::pair<std::size_t, std::size_t> cases[] = {
        { 0, 0 },
        { 1, 1 },
        { 2, 1 },
        { 3, 3 },
        { 4, 3 },
        { 5, 3 },
        { 6, 6 },
        { 8, 6 },
        { 9, 9 },
        { 100, 9 },
    };
    for (const auto& [limit, expected] : cases)
        EXPECT_EQ(utf8CutLength(text, limit), expected) << limit;
    EXPECT_EQ(utf8CutLength("", 5), 0u);
}

} // namespace
