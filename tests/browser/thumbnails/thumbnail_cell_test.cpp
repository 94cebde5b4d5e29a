// SPDX-License-Identifier: MIT
#include <algorithm>

#include <gtest/gtest.h>

#include <QColor>

#include "browser/thumbnails/thumbnail_cache.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"

using namespace karumia::browser;

namespace {

bool isPinkish(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < qRed(c) - 20 && qBlue(c) < qRed(c) - 10;
}

} // namespace

TEST(ThumbnailPictures, TileIsALightBeigeRoundedSquareWithAShadow)
{
    const QImage tile = thumbnailTile();
    ASSERT_EQ(tile.size(), QSize(120, 120));
    const QColor centre = tile.pixelColor(60, 60);
    EXPECT_GT(centre.red(), 220);
    EXPECT_GT(centre.red(), centre.blue()); // beige, not grey
    EXPECT_GE(centre.green(), centre.blue());
    EXPECT_EQ(tile.pixel(0, 0), 0xFFFFFFFFu); // the rounded corner leaves the background
    // The shadow darkens the background below and right of the square, not above left.
    EXPECT_LT(qGray(tile.pixel(116, 60)), 250);
    EXPECT_EQ(tile.pixel(2, 60), 0xFFFFFFFFu);
}

TEST(ThumbnailPictures, InvalidPictureIsPinkWithACrossedOutCircleAndWords)
{
    const QImage image = invalidPictureImage();
    ASSERT_EQ(image.size(), QSize(120, 120));
    EXPECT_TRUE(isPinkish(image.pixel(10, 60)));
    EXPECT_TRUE(isPinkish(image.pixel(60, 110)));
    // The circle's ring (left edge) and the slash through its centre are dark red.
    for (QPoint p : { QPoint(33, 42), QPoint(60, 42) }) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        const QColor c = image.pixelColor(p);
        EXPECT_GT(c.red(), 150);
        EXPECT_LT(c.green(), 80);
    }
    // The words leave dark pixels in the lower band.
    int dark = 0;
    for (int y = 76; y < 118; ++y)
        for (int x = 0; x < 120; ++x)
            dark += qGray(image.pixel(x, y)) < 110;
    EXPECT_GT(dark, 60);
}

TEST(CellComposition, PictureStretchedInsideItsBorderOnTheTile)
{
    const QImage tile = thumbnailTile();
    QImage red(400, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QRect rect = *cellPictureRect(400, 200); // 17, 38, 86 x 43
    const QImage cell = composeCell(tile, red, rect);
    ASSERT_EQ(cell.size(), QSize(120, 120));
    EXPECT_EQ(cell.pixel(17, 38), 0xFF000000u); // border corners
    EXPECT_EQ(cell.pixel(102, 80), 0xFF000000u);
    EXPECT_EQ(cell.pixel(60, 38), 0xFF000000u);
    EXPECT_EQ(cell.pixel(18, 39), 0xFFFF0000u); // the picture just inside
    EXPECT_EQ(cell.pixel(101, 79), 0xFFFF0000u);
    EXPECT_EQ(cell.pixel(60, 37), tile.pixel(60, 37)); // tile outside the picture
    EXPECT_EQ(cell.pixel(60, 81), tile.pixel(60, 81));
    EXPECT_EQ(cell.pixel(16, 60), tile.pixel(16, 60));
}

TEST(CellComposition, InvalidCellShowsTheMarkOnTheTile)
{
    const QImage tile = thumbnailTile();
    const QImage cell = invalidCell(tile);
    EXPECT_EQ(cell.pixel(17, 17), 0xFF000000u);
    EXPECT_TRUE(isPinkish(cell.pixel(24, 60)));
    EXPECT_EQ(cell.pixel(10, 10), tile.pixel(10, 10));
}

TEST(CellCache, KeyedByContentLeastRecentlyUsedOutFirst)
{
    QImage a(120, 120, QImage::Format_RGB32);
    a.fill(Qt::red);
    QImage b = a.copy();
    b.fill(Qt::green);
    QImage c = a.copy();
    c.fill(Qt::blue);
    const CompactCell ca(a), cb(b), cc(c);
    CellCache cache(ca.bytes() + std::max(cb.bytes(), cc.bytes())); // room for two cells
    cache.insert({ 1, 10 }, ca);
    cache.insert({ 2, 10 }, cb);
    EXPECT_FALSE(cache.find({ 1, 11 })); // same CRC, other size: other content
    ASSERT_TRUE(cache.find({ 1, 10 })); // a is now the most recent
    cache.insert({ 3, 10 }, cc); // so b leaves
    EXPECT_FALSE(cache.find({ 2, 10 }));
    ASSERT_TRUE(cache.find({ 1, 10 }));
    EXPECT_EQ(cache.find({ 1, 10 })->image(), a);
    ASSERT_TRUE(cache.find({ 3, 10 }));
    EXPECT_EQ(cache.count(), 2);
}

// The worked cells in logical pixels at every scale: 86 x 43 at 17, 38 is
// 172 x 86 at 34, 76 at 2 and 129 x 65 at 26, 57 at 1.5 (edges 25.5 and 154.5,
// 57 and 121.5, each rounded), with a border of 2 device pixels at both.
TEST(CellComposition, WorkedCellsHoldInLogicalPixelsAtEveryScale)
{
    struct Case {
        qreal ratio;
        int side;
        QSize picture;
        QRect rect;
        int border;
    };
    const Case cases[] = {
        { 1, 120, { 400, 200 }, { 17, 38, 86, 43 }, 1 },
        { 2, 240, { 400, 200 }, { 34, 76, 172, 86 }, 2 },
        { 2, 240, { 300, 600 }, { 76, 34, 86, 172 }, 2 },
        { 2, 240, { 100, 100 }, { 34, 34, 172, 172 }, 2 },
        { 1.5, 180, { 400, 200 }, { 26, 57, 129, 65 }, 2 },
        { 1.5, 180, { 300, 600 }, { 57, 26, 65, 129 }, 2 },
        { 1.25, 150, { 100, 100 }, { 21, 21, 108, 108 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.ratio << " " << c.picture.width() << "x" << c.picture.height());
        ASSERT_EQ(cellSide(c.ratio), c.side);
        ASSERT_EQ(borderPixels(c.ratio), c.border);
        const std::optional<QRect> rect
            = cellPictureRectAt(c.picture.width(), c.picture.height(), c.side);
        ASSERT_TRUE(rect);
        EXPECT_EQ(*rect, c.rect);

        const QImage tile = thumbnailTile(c.side);
        ASSERT_EQ(tile.size(), QSize(c.side, c.side));
        QImage red(c.picture, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QImage cell = composeCell(tile, red, *rect, c.border);
        ASSERT_EQ(cell.size(), QSize(c.side, c.side));
        const QRect r = c.rect;
        const QRect inside = r.adjusted(c.border, c.border, -c.border, -c.border);
        for (QPoint p : { r.topLeft(), r.bottomRight(), inside.topLeft() - QPoint(1, 1),
                 inside.bottomRight() + QPoint(1, 1) })
            EXPECT_EQ(cell.pixel(p), 0xFF000000u) << p.x() << "," << p.y();
        for (QPoint p : { inside.topLeft(), inside.bottomRight() })
            EXPECT_EQ(cell.pixel(p), 0xFFFF0000u) << p.x() << "," << p.y();
        for (QPoint p : { r.topLeft() - QPoint(1, 1), r.bottomRight() + QPoint(1, 1) })
            EXPECT_EQ(cell.pixel(p), tile.pixel(p)) << p.x() << "," << p.y();
    }
}

// The tile and the mark are the same drawing at every scale, not an enlarged
// 120-pixel one: at 2 a pixel of the tile's edge is not repeated as a 2 x 2 block.
TEST(ThumbnailPictures, DrawnAtTheScreensResolution)
{
    const QImage small = thumbnailTile();
    const QImage tile = thumbnailTile(240);
    ASSERT_EQ(tile.size(), QSize(240, 240));
    EXPECT_EQ(tile.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(tile.pixel(4, 120), 0xFFFFFFFFu);
    EXPECT_LT(qGray(tile.pixel(232, 120)), 250); // the shadow, right of the square
    const QColor centre = tile.pixelColor(120, 120);
    EXPECT_NEAR(centre.red(), small.pixelColor(60, 60).red(), 3);
    EXPECT_NEAR(centre.blue(), small.pixelColor(60, 60).blue(), 3);
    int blocky = 0;
    int edges = 0;
    for (int y = 0; y < 240; y += 2)
        for (int x = 0; x < 238; x += 2)
            if (tile.pixel(x, y) != tile.pixel(x + 2, y)) {
                ++edges;
                blocky += tile.pixel(x, y) == tile.pixel(x + 1, y)
                    && tile.pixel(x, y) == tile.pixel(x, y + 1)
                    && tile.pixel(x, y) == tile.pixel(x + 1, y + 1);
            }
    EXPECT_LT(blocky, edges / 2) << "the tile looks enlarged from 120 pixels";

    const QImage mark = invalidPictureImage(180);
    ASSERT_EQ(mark.size(), QSize(180, 180));
    EXPECT_TRUE(isPinkish(mark.pixel(15, 90)));
    const QColor ring = mark.pixelColor(QPoint(33, 42) * 3 / 2);
    EXPECT_GT(ring.red(), 150);
    EXPECT_LT(ring.green(), 80);
    const QImage cell = invalidCell(thumbnailTile(180));
    EXPECT_EQ(cell.size(), QSize(180, 180));
    EXPECT_EQ(cell.pixel(26, 26), 0xFF000000u);
    EXPECT_EQ(cell.pixel(27, 27), 0xFF000000u);
}
