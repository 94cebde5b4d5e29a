// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "browser/thumbnails/thumbnail_rules.h"

using namespace karumia::browser;

TEST(ChecksumText, SignedValuesAsUpperCaseHexWithoutLeadingZeros)
{
    struct Case {
        ChecksumResult result;
        const char* text;
    };
    const Case cases[] = {
        { std::int32_t(0x352441C2), "352441C2" }, // abc
        { std::int32_t(0x65E3), "65E3" }, // ob: no leading zeros
        { std::int32_t(-873187034), "CBF43926" }, // top bit set: all 8 digits
        { std::int32_t(-1), "FFFFFFFF" }, { std::int32_t(0), "0" },
        { std::int32_t(0x0000000A), "A" }, { std::monostate {}, "0" }, // empty or missing file
        { QStringLiteral("00000000"), "0" }, // has a length but cannot be read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checksumText(c.result), QString::fromLatin1(c.text));
    }
}

TEST(CellGeometry, LongerSideIs86CentredInTheCell)
{
    struct Case {
        int w, h;
        QRect rect;
    };
    const Case cases[] = {
        { 400, 200, { 17, 38, 86, 43 } }, { 300, 600, { 38, 17, 43, 86 } },
        { 100, 100, { 17, 17, 86, 86 } }, // square takes the upright branch
        { 1, 1, { 17, 17, 86, 86 } }, // tiny pictures are enlarged
        { 640, 480, { 17, 28, 86, 64 } }, // 64.5 high: whole pixels, halves to even
        { 4000, 3000, { 17, 28, 86, 64 } }, { 3000, 4000, { 28, 17, 64, 86 } },
        { 100000, 1, { 17, 60, 86, 1 } }, // a line still shows its border
        { 30000000, 20000000, { 17, 31, 86, 57 } }, // the product would overflow 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(cellPictureRect(c.w, c.h), std::optional<QRect>(c.rect));
    }
    EXPECT_FALSE(cellPictureRect(0, 10));
    EXPECT_FALSE(cellPictureRect(10, 0));
    EXPECT_FALSE(cellPictureRect(-5, 10));
}

TEST(PreviewGeometry, FittedInto270AndCentredInTheFrame)
{
    struct Case {
        int w, h;
        QRect rect;
    };
    const Case cases[] = {
        { 800, 400, { 21, 457, 270, 135 } }, { 300, 600, { 89, 389, 135, 270 } },
        { 500, 500, { 21, 389, 270, 270 } }, // square: upright branch
        { 10, 5, { 21, 457, 270, 135 } }, // small pictures are enlarged
        { 640, 480, { 21, 423, 270, 202 } }, // 202.5 high: halves to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(previewRect(c.w, c.h), std::optional<QRect>(c.rect));
    }
    EXPECT_FALSE(previewRect(0, 0));
    EXPECT_EQ(centredRect(QSize(120, 120)), QRect(96, 464, 120, 120)); // the invalid-picture image
    EXPECT_EQ(
        previewRect(800, 400, QRect(0, 0, 297, 297)), std::optional<QRect>({ 13, 81, 270, 135 }));
}

TEST(BmpInfo, EachNumberHasItsSignPosition)
{
    struct Case {
        int w, h, bpp;
        const char* text;
    };
    const Case cases[] = {
        { 640, 480, 24, " 640w x  480h x  24b" },
        { 0, 0, 0, " 0w x  0h x  0b" }, // an icon
        { 1, 1, 8, " 1w x  1h x  8b" },
        { -3, 4, 1, "-3w x  4h x  1b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bmpInfoText(c.w, c.h, c.bpp), QString::fromLatin1(c.text));
    }
}
