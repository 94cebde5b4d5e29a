// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>

#include <QImage>

#include "browser/thumbnails/compact_cell.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"

using namespace karumia::browser;

namespace {

// Noise: the picture that packs worst, with every byte value in every plane.
QImage noise(QSize size, QImage::Format format, std::uint32_t seed)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        // Each pixel is written as one 32-bit QRgb, so only four-byte formats such as RGB32 and
        // ARGB32 may be passed in.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // A xorshift step: the same seed gives the same picture on every run. The seed must
            // not be zero, because zero shifted and xored stays zero and the image would be flat.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            // RGB32 expects its unused top byte to be 0xFF; for ARGB32 the random top byte stays,
            // so the alpha is noise as well.
            row[x] = format == QImage::Format_RGB32 ? (seed | 0xFF000000u) : seed;
        }
    }
    return image;
}

} // namespace

TEST(CompactCell, GivesEveryCellBackBitForBit)
{
    const QImage tile = thumbnailTile();
    QImage gradient(300, 200, QImage::Format_RGB32);
    // Red starts again from 0 at column 256 (x = 299 gives 43), while y stays below 200 and never
    // wraps.
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    struct Case {
        const char* name;
        QImage cell;
    };
    const Case cases[] = {
        { "the tile alone", tile.convertToFormat(QImage::Format_RGB32) },
        { "a smooth wide picture", composeCell(tile, gradient, *cellPictureRect(300, 200)) },
        { "noise, upright",
            composeCell(
                tile, noise({ 40, 90 }, QImage::Format_RGB32, 1), *cellPictureRect(40, 90)) },
        { "noise over the whole cell", noise({ 120, 120 }, QImage::Format_RGB32, 2) },
        { "the invalid-picture cell", invalidCell(tile) },
        // Cells of scaled screens: 240 at 2, 180 at 1.5, on their own tiles.
        { "a smooth wide picture at 2",
            composeCell(thumbnailTile(240), gradient, *cellPictureRectAt(300, 200, 240), 2) },
        { "noise over a whole cell at 2", noise({ 240, 240 }, QImage::Format_RGB32, 5) },
        { "the invalid-picture cell at 1.5", invalidCell(thumbnailTile(180)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompactCell packed(c.cell);
        const QImage back = packed.image();
        ASSERT_EQ(back.size(), c.cell.size());
        EXPECT_EQ(back.format(), QImage::Format_RGB32);
        EXPECT_EQ(back, c.cell);
        // This holds for noise too: a 120 x 120 cell is 57600 bytes at four per pixel, but its top
        // byte is constant, leaving 43200 bytes of colour.
        EXPECT_LT(packed.bytes(), c.cell.sizeInBytes());
        EXPECT_EQ(packed.side(), c.cell.width());
    }
    // A cell that is mostly tile takes a small part of its full size.
    const QImage photo = composeCell(tile, gradient, *cellPictureRect(300, 200));
    // For a 120 x 120 cell the limit is 14400 bytes, one byte per pixel.
    EXPECT_LT(CompactCell(photo).bytes(), photo.sizeInBytes() / 4);
}

TEST(CompactCell, KeepsOtherImagesAsTheyAre)
{
    // One image has the usual cell size but real alpha, the other is RGB32 but not square; both
    // must come back with format and pixels unchanged.
    const QImage withAlpha = noise({ 120, 120 }, QImage::Format_ARGB32, 3);
    const QImage otherSize = noise({ 60, 50 }, QImage::Format_RGB32, 4);
    for (const QImage& image : { withAlpha, otherSize }) {
        const QImage back = CompactCell(image).image();
        EXPECT_EQ(back.format(), image.format());
        EXPECT_EQ(back, image);
    }
    EXPECT_TRUE(CompactCell().isNull());
    EXPECT_TRUE(CompactCell().image().isNull());
}

TEST(CompactCell, CopiesShareOneIdThatNoOtherCellHas)
{
    const QImage cell = invalidCell(thumbnailTile());
    const CompactCell a(cell);
    const CompactCell copy = a;
    // Built from the same picture as the first, yet it gets its own id: the id follows the
    // construction, not the pixels.
    const CompactCell b(cell);
    EXPECT_EQ(copy.id(), a.id());
    EXPECT_NE(b.id(), a.id());
    EXPECT_NE(a.id(), 0u);
    // Zero is kept for the empty cell, which is why a filled one must differ from it.
    EXPECT_EQ(CompactCell().id(), 0u);
}
