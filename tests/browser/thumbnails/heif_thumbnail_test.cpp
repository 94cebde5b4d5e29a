// SPDX-License-Identifier: MIT
// A HEIC photograph's thumbnail item stands for it in its cell only while it
// shows it, as a JPEG's Exif thumbnail does.
#include <gtest/gtest.h>

#include <cmath>

#include <QTemporaryDir>
#include <QTransform>

#include "browser/thumbnails/heif_check.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "platform/picture/picture_formats.h"
#include "support/picture_encoders.h"

using namespace karumia::browser;
using namespace karumia::test;
using karumia::testing::writeBytes;

using karumia::testing::meanDifference;

namespace {

// Its disc across the middle.
QImage heifScene(QSize size)
{
    return karumia::testing::photoScene(size, { 0.45, 0.55 }, std::sqrt(0.03));
}

QImage cellOf(const QString& path)
{
    ThumbnailPipeline pipeline(1);
    auto batch = pipeline.startCells({ path }, {});
    return batch->take(0, QEventLoop::AllEvents, [] { return true; })->cell.image();
}

QImage small(const QImage& image, QSize size)
{
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

TEST(HeifThumbnail, ServesOnlyWhereItStillShowsThePicture)
{
    QTemporaryDir dir;
    const QImage photo = heifScene({ 1024, 768 });
    QImage inverted = photo;
    inverted.invertPixels();
    struct Case {
        const char* name;
        QByteArray bytes;
        QImage upright; // the picture as it is shown
        bool used;
    };
    const QImage thumb = small(photo, { 160, 120 });
    const QTransform quarter = QTransform().rotate(-90); // anticlockwise on the screen
    const Case cases[] = {
        { "phone.heic", heifPhoto(photo, { .tileSide = 256, .thumbnail = thumb }), photo, true },
        { "turned.heic",
            heifPhoto(photo, { .tileSide = 256, .thumbnail = thumb, .quarterTurns = 1 }),
            photo.transformed(quarter), true },
        { "too-small.heic",
            heifPhoto(photo, { .tileSide = 256, .thumbnail = small(photo, { 80, 60 }) }), photo,
            false },
        { "other-shape.heic",
            heifPhoto(photo, { .tileSide = 256, .thumbnail = small(photo, { 160, 160 }) }), photo,
            false },
        // Edited, the old thumbnail kept: inverted, or another picture.
        { "stale-inverted.heic", heifPhoto(inverted, { .tileSide = 256, .thumbnail = thumb }),
            inverted, false },
        { "stale-other.heic",
            heifPhoto(small(heifScene({ 256, 192 }), { 1024, 768 }).mirrored(true, false),
                { .tileSide = 256, .thumbnail = thumb }),
            small(heifScene({ 256, 192 }), { 1024, 768 }).mirrored(true, false), false },
        // One picture, not a grid: no tile to look at, so it is decoded.
        { "no-grid.heic", encodeHeif(photo, { .thumbnailSide = 160 }), photo, false },
    };
    const QImage tile = thumbnailTile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeBytes(path, c.bytes));
        const std::optional<karumia::platform::HeifThumbnail> found
            = karumia::platform::readHeifThumbnail(c.bytes);
        ASSERT_TRUE(found);
        const QRect rect = *cellPictureRect(c.upright.width(), c.upright.height());
        const QImage cell = cellOf(path);
        EXPECT_EQ(cell == composeCell(tile, found->image, rect), c.used);
        // Whichever served, the cell shows the picture, upright.
        EXPECT_LT(meanDifference(cell, composeCell(tile, c.upright, rect)), 6.0);
    }
}

// At twice the pixels (a high-density screen) the thumbnail must cover the
// larger cell: a 160 x 120 one no longer does, a 320 x 240 one still does.
TEST(HeifThumbnail, BigEnoughForTheCellAtTheListsPixelRatio)
{
    const QImage photo = heifScene({ 1024, 768 });
    const QImage tile = thumbnailTile(2 * ThumbCellSide);
    const QByteArray small160
        = heifPhoto(photo, { .tileSide = 256, .thumbnail = small(photo, { 160, 120 }) });
    const QByteArray big320
        = heifPhoto(photo, { .tileSide = 256, .thumbnail = small(photo, { 320, 240 }) });
    EXPECT_FALSE(cellFromHeifThumbnail(small160, tile).has_value());
    EXPECT_TRUE(cellFromHeifThumbnail(small160, thumbnailTile()).has_value());
    const std::optional<QImage> cell = cellFromHeifThumbnail(big320, tile);
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->size(), QSize(2 * ThumbCellSide, 2 * ThumbCellSide));
}
