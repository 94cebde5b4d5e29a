// SPDX-License-Identifier: MIT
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
    CellCache cache(2 * a.sizeInBytes() + 1024); // room for two cells
    cache.insert({ 1, 10 }, a);
    cache.insert({ 2, 10 }, b);
    EXPECT_FALSE(cache.find({ 1, 11 })); // same CRC, other size: other content
    ASSERT_TRUE(cache.find({ 1, 10 })); // a is now the most recent
    cache.insert({ 3, 10 }, c); // so b leaves
    EXPECT_FALSE(cache.find({ 2, 10 }));
    ASSERT_TRUE(cache.find({ 1, 10 }));
    EXPECT_EQ(cache.find({ 1, 10 })->pixel(0, 0), a.pixel(0, 0));
    ASSERT_TRUE(cache.find({ 3, 10 }));
    EXPECT_EQ(cache.count(), 2);
}
