// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_pipeline.h"

using namespace karumia::browser;
using karumia::testing::jpegBytes;
using karumia::testing::withExifThumbnail;
using karumia::testing::writeBytes;

namespace {

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The colour at the centre of the cell's picture.
QColor cellColour(const QString& path)
{
    ThumbnailPipeline pipeline(1);
    auto batch = pipeline.startCells({ path }, {});
    const QImage cell = batch->take(0, QEventLoop::AllEvents, [] { return true; })->cell;
    return cell.pixelColor(60, 60);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30
        && std::abs(a.blue() - b.blue()) < 30;
}

} // namespace

// The thumbnail is green and the photograph red, so the cell tells which was used.
TEST(ExifThumbnail, ServesOnlyWhenBigEnoughAndOfThePicturesShape)
{
    QTemporaryDir dir;
    const QByteArray photo = jpegBytes(solid({ 800, 600 }, Qt::red));
    struct Case {
        const char* name;
        QSize thumb;
        bool used;
    };
    const Case cases[] = {
        { "camera.jpg", { 160, 120 }, true },
        { "just-big-enough.jpg", { 86, 64 }, true },
        { "too-small.jpg", { 80, 60 }, false },
        { "other-shape.jpg", { 160, 160 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(
            writeBytes(path, withExifThumbnail(photo, jpegBytes(solid(c.thumb, Qt::green)))));
        EXPECT_TRUE(near(cellColour(path), c.used ? QColor(Qt::green) : QColor(Qt::red)));
    }
}

TEST(ExifThumbnail, TurnedUprightAsThePictureIs)
{
    // Stored 800 x 600 with orientation 6 (turn a quarter clockwise): upright 600 x 800.
    QImage thumb = solid({ 160, 120 }, Qt::green);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 20; ++x)
            thumb.setPixelColor(x, y, Qt::blue); // the stored left edge becomes the top
    const QByteArray bytes
        = withExifThumbnail(jpegBytes(solid({ 800, 600 }, Qt::red)), jpegBytes(thumb, 95), 6);
    const std::optional<ExifThumbnail> found = readExifThumbnail(bytes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pictureSize, QSize(600, 800));
    ASSERT_EQ(found->image.size(), QSize(120, 160));
    EXPECT_TRUE(near(found->image.pixelColor(60, 5), Qt::blue));
    EXPECT_TRUE(near(found->image.pixelColor(60, 150), Qt::green));
}

TEST(ExifThumbnail, DamagedBlocksAreRefusedWithoutReadingOutside)
{
    const QByteArray good = withExifThumbnail(
        jpegBytes(solid({ 80, 60 }, Qt::red)), jpegBytes(solid({ 160, 120 }, Qt::green)));
    ASSERT_TRUE(readExifThumbnail(good));
    EXPECT_FALSE(readExifThumbnail(QByteArray()));
    EXPECT_FALSE(readExifThumbnail(jpegBytes(solid({ 80, 60 }, Qt::red)))); // no Exif block
    // Every cut and every single damaged byte of the block: a defined answer, no crash.
    for (int cut = 0; cut < 400; ++cut)
        readExifThumbnail(good.left(cut));
    for (int at = 2; at < 140; ++at)
        for (char v : { '\x00', '\xFF', '\x7F' }) {
            QByteArray bad = good;
            bad[at] = v;
            readExifThumbnail(bad);
        }
}
