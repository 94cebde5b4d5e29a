// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "platform/sandbox/decoder_pool.h"
#include "support/icc_fixtures.h"

using namespace karumia::browser;
using karumia::testing::cameraJpegBytes;
using karumia::testing::jpegBytes;
using karumia::testing::withExifThumbnail;
using karumia::testing::writeBytes;

using karumia::testing::meanDifference;

namespace {

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30
        && std::abs(a.blue() - b.blue()) < 30;
}

// The cell of a file read as it goes; the cell from its bytes held whole in
// memory (as a rebuild makes it, the check looking at them where they are) must
// be the very same, also where the check's scan looked at them piece by piece
// as they were read, after a first read that was cut off and begun again.
QImage cellOf(const QString& path)
{
    ThumbnailPipeline pipeline(1);
    auto batch = pipeline.startCells({ path }, {});
    const QImage read = batch->take(0, QEventLoop::AllEvents, [] { return true; })->cell.image();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QImage tile = thumbnailTile();
    const QImage held
        = CompactCell(makeCellFromBytes(path, bytes, tile, invalidCell(tile))).image();
    EXPECT_EQ(held, read);
    CheckScan scan;
    constexpr qsizetype Piece = 4093; // markers fall across the pieces' edges
    for (qsizetype got = Piece; got < bytes.size() / 2; got += Piece)
        scan.look(bytes.constData(), got);
    for (qsizetype got = Piece;; got += Piece) {
        scan.look(bytes.constData(), std::min(got, bytes.size()));
        if (got >= bytes.size())
            break;
    }
    const QImage scanned
        = CompactCell(makeCellFromBytes(path, bytes, tile, invalidCell(tile), &scan)).image();
    EXPECT_EQ(scanned, read);
    return read;
}

} // namespace

// A camera's thumbnail stands for the photograph only while it shows it: big
// enough, of its shape, and with the photograph's own content; a photograph
// edited after the camera wrote its thumbnail is decoded.
TEST(ExifThumbnail, ServesOnlyWhereItStillShowsThePicture)
{
    QTemporaryDir dir;
    const QImage photo = karumia::testing::photoScene({ 800, 600 });
    const auto thumbOf = [&](QSize size) {
        return photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    QImage brighter = photo;
    for (int y = 0; y < brighter.height(); ++y)
        for (int x = 0; x < brighter.width(); ++x) {
            const QColor c = brighter.pixelColor(x, y);
            brighter.setPixelColor(x, y,
                QColor(std::min(255, c.red() + 70), std::min(255, c.green() + 70),
                    std::min(255, c.blue() + 70)));
        }
    struct Case {
        const char* name;
        QImage picture;
        QImage thumb;
        bool used;
    };
    const Case cases[] = {
        { "camera.jpg", photo, thumbOf({ 160, 120 }), true },
        { "just-big-enough.jpg", photo, thumbOf({ 86, 64 }), true },
        { "too-small.jpg", photo, thumbOf({ 80, 60 }), false },
        { "other-shape.jpg", photo, thumbOf({ 160, 160 }), false },
        // Edited, the camera's thumbnail kept: the whole picture inverted, made
        // brighter, turned over, or another picture in the same file.
        { "stale-inverted.jpg",
            [&] {
                QImage i = photo;
                i.invertPixels();
                return i;
            }(),
            thumbOf({ 160, 120 }), false },
        { "stale-brighter.jpg", brighter, thumbOf({ 160, 120 }), false },
        { "stale-upside-down.jpg", photo.mirrored(false, true), thumbOf({ 160, 120 }), false },
        { "stale-other-picture.jpg", solid({ 800, 600 }, Qt::red), thumbOf({ 160, 120 }), false },
    };
    const QImage tile = thumbnailTile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        const QByteArray bytes
            = withExifThumbnail(jpegBytes(c.picture, 92), jpegBytes(c.thumb, 90));
        ASSERT_TRUE(writeBytes(path, bytes));
        const std::optional<ExifThumbnail> found = readExifThumbnail(bytes);
        ASSERT_TRUE(found);
        const QImage cell = cellOf(path);
        const QImage fromThumb = composeCell(tile, found->image, *cellPictureRect(800, 600));
        EXPECT_EQ(cell == fromThumb, c.used);
        // Whichever served, the cell shows the picture.
        const QImage own = composeCell(tile, c.picture, *cellPictureRect(800, 600));
        EXPECT_LT(meanDifference(cell, own), 6.0);
    }
}

// A camera's photograph with restart markers is checked in bands from its top
// to its bottom: an edit that leaves the top half alone is seen too, and the
// cell shows the picture as it is now.
TEST(ExifThumbnail, WithRestartMarkersTheLowerPartIsCheckedToo)
{
    QTemporaryDir dir;
    const QImage photo = karumia::testing::photoScene({ 800, 600 });
    const QByteArray thumb
        = jpegBytes(photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 90);
    const auto edited = [&](auto edit) {
        QImage i = photo;
        edit(i);
        return i;
    };
    struct Case {
        const char* name;
        QImage picture;
        bool used;
    };
    const Case cases[] = {
        { "as the camera took it", photo, true },
        { "lower half inverted", edited([](QImage& i) {
             QImage lower = i.copy(0, 300, 800, 300);
             lower.invertPixels();
             QPainter(&i).drawImage(0, 300, lower);
         }),
            false },
        { "a white card pasted into the lower half",
            edited([](QImage& i) { QPainter(&i).fillRect(80, 360, 640, 210, Qt::white); }), false },
        { "lower half mirrored", edited([](QImage& i) {
             const QImage lower = i.copy(0, 300, 800, 300).mirrored(true, false);
             QPainter(&i).drawImage(0, 300, lower);
         }),
            false },
        { "top quarter darkened",
            edited([](QImage& i) { QPainter(&i).fillRect(0, 0, 800, 150, QColor(0, 0, 0, 160)); }),
            false },
    };
    const QImage tile = thumbnailTile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        const QByteArray bytes = withExifThumbnail(cameraJpegBytes(c.picture), thumb);
        ASSERT_TRUE(writeBytes(path, bytes));
        const std::optional<ExifThumbnail> found = readExifThumbnail(bytes);
        ASSERT_TRUE(found);
        const QImage cell = cellOf(path);
        EXPECT_EQ(cell == composeCell(tile, found->image, *cellPictureRect(800, 600)), c.used);
        EXPECT_LT(
            meanDifference(cell, composeCell(tile, c.picture, *cellPictureRect(800, 600))), 6.0);
    }
}

// A camera's 4000 x 3000 photograph whose thumbnail and picture differ only in
// their lower half, black in one of them (an edit that kept the old
// thumbnail): refused whether the file has restart markers or not (Qt's
// writer makes none), while the thumbnail that matches serves in both.
TEST(ExifThumbnail, AStaleLowerHalfIsSeenWithOrWithoutRestartMarkers)
{
    QTemporaryDir dir;
    const QImage photo = karumia::testing::photoScene({ 800, 600 })
                             .scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto lowerHalfBlack = [](QImage image) {
        QPainter(&image).fillRect(
            0, image.height() / 2, image.width(), image.height() - image.height() / 2, Qt::black);
        return image;
    };
    const QImage thumb = photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    struct Case {
        const char* name;
        QImage picture, thumb;
        bool used;
    };
    const Case cases[] = {
        { "as the camera took it", photo, thumb, true },
        { "the thumbnail's lower half black", photo, lowerHalfBlack(thumb), false },
        { "the picture's lower half black", lowerHalfBlack(photo), thumb, false },
    };
    const QImage tile = thumbnailTile();
    for (const bool restarts : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (restarts ? ", restart markers" : ", none"));
            const QString path = dir.filePath(QStringLiteral("photo.jpg"));
            const QByteArray bytes = withExifThumbnail(
                restarts ? cameraJpegBytes(c.picture) : jpegBytes(c.picture, 92),
                jpegBytes(c.thumb, 90));
            ASSERT_TRUE(writeBytes(path, bytes));
            const std::optional<ExifThumbnail> found = readExifThumbnail(bytes);
            ASSERT_TRUE(found);
            const QImage cell = cellOf(path);
            EXPECT_EQ(
                cell == composeCell(tile, found->image, *cellPictureRect(4000, 3000)), c.used);
            EXPECT_LT(
                meanDifference(cell, composeCell(tile, c.picture, *cellPictureRect(4000, 3000))),
                6.0);
        }
    }
}

// A photograph cut short inside the rows the check reads: the thumbnail is
// not trusted, and the cell is whatever the picture's own decoding gives.
TEST(ExifThumbnail, APhotographCutShortIsNotVouchedFor)
{
    QTemporaryDir dir;
    const QImage photo = karumia::testing::photoScene({ 800, 600 });
    const QByteArray whole
        = withExifThumbnail(jpegBytes(photo, 92), jpegBytes(photo.scaled(160, 120), 90));
    const std::optional<ExifThumbnail> found = readExifThumbnail(whole);
    ASSERT_TRUE(found);
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    ASSERT_TRUE(writeBytes(path, whole.left(whole.size() / 10 + found->image.sizeInBytes() / 100)));
    EXPECT_NE(cellOf(path), composeCell(thumbnailTile(), found->image, *cellPictureRect(800, 600)));
}

// A frame header claiming 60000 x 45000 behind a thumbnail of that shape: the
// thumbnail does not vouch for it, and the picture is refused as too large.
TEST(ExifThumbnail, AGiantFrameBehindAThumbnailGetsTheInvalidCell)
{
    QTemporaryDir dir;
    const QImage photo = karumia::testing::photoScene({ 800, 600 });
    QByteArray bytes
        = withExifThumbnail(jpegBytes(photo, 92), jpegBytes(photo.scaled(160, 120), 90));
    const qsizetype exifEnd = 4 + ((uchar(bytes[4]) << 8) | uchar(bytes[5]));
    const qsizetype sof = bytes.indexOf(QByteArray::fromHex("ffc0"), exifEnd);
    ASSERT_GT(sof, 0);
    const QByteArray giant = QByteArray::fromHex("afc8ea60"); // height 45000, width 60000
    bytes.replace(sof + 5, 4, giant);
    const QString path = dir.filePath(QStringLiteral("giant.jpg"));
    ASSERT_TRUE(writeBytes(path, bytes));
    ASSERT_EQ(readExifThumbnail(bytes)->pictureSize, QSize(60000, 45000));
    EXPECT_EQ(cellOf(path), invalidCell(thumbnailTile()));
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

// The camera's thumbnail is in the photograph's colours, so the file's profile
// is its profile too. It is a shade off the picture, within what the check
// lets pass: the cell's shade shows the thumbnail served.
TEST(ExifThumbnail, TakesThePhotographsColourProfile)
{
    const QByteArray swapped
        = karumia::testing::colordProfile(QStringLiteral("SwappedRedAndGreen.icc"));
    if (swapped.isEmpty())
        GTEST_SKIP() << "colord-data is not installed";
    QTemporaryDir dir;
    const QImage thumb = solid({ 160, 120 }, QColor(245, 128, 10));
    const QByteArray photo
        = karumia::testing::jpegWithProfile(solid({ 800, 600 }, QColor(255, 128, 0)), swapped, 95);
    const QString path = dir.filePath(QStringLiteral("profiled.jpg"));
    ASSERT_TRUE(writeBytes(path, withExifThumbnail(photo, jpegBytes(thumb, 95))));
    // 800 x 600 is drawn 86 x 64 at 17, 28 of the cell; the picture itself
    // would give 128, 255, 0 there.
    const QColor middle = QImage(cellOf(path)).pixelColor(60, 60);
    EXPECT_LE(std::abs(middle.red() - 128), 3) << middle.name().toStdString();
    EXPECT_LE(std::abs(middle.green() - 245), 3) << middle.name().toStdString();
    EXPECT_LE(std::abs(middle.blue() - 10), 3) << middle.name().toStdString();
}

// The camera's thumbnail, its colours and its check against the photograph
// are read in a decoder process, one request for each cell, checked or not:
// the very cells the program makes of them with the sandbox off.
TEST(ExifThumbnail, ReadAndCheckedInADecoder)
{
    namespace sandbox = karumia::platform::sandbox;
    ASSERT_TRUE(sandbox::sandboxOn());
    const QImage photo = karumia::testing::photoScene({ 800, 600 });
    const QByteArray thumb = jpegBytes(photo.scaled(160, 120), 90);
    QImage edited = photo;
    edited.invertPixels();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool fromThumb;
    };
    const Case cases[] = {
        { "camera", withExifThumbnail(jpegBytes(photo, 92), thumb), true },
        { "camera-restarts", withExifThumbnail(cameraJpegBytes(photo), thumb), true },
        { "edited", withExifThumbnail(jpegBytes(edited, 92), thumb), false },
        { "no-thumbnail", jpegBytes(photo, 92), false },
    };
    const QImage tile = thumbnailTile();
    const QImage invalid = invalidCell(tile);
    const QImage fromThumb = composeCell(tile, readExifThumbnail(cases[0].bytes)->image,
        *thumbnailCellRect({ 160, 120 }, { 800, 600 }, tile.width()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = sandbox::requestsAnswered(sandbox::Kind::ExifCell);
        const QImage sandboxed = makeCellFromBytes(QString(), c.bytes, tile, invalid);
        const std::optional<QImage> unchecked = uncheckedExifCell(c.bytes, tile);
        EXPECT_EQ(sandbox::requestsAnswered(sandbox::Kind::ExifCell), before + 2);
        EXPECT_EQ(sandboxed == fromThumb, c.fromThumb);
        sandbox::setSandboxOn(false);
        EXPECT_EQ(makeCellFromBytes(QString(), c.bytes, tile, invalid), sandboxed);
        EXPECT_EQ(uncheckedExifCell(c.bytes, tile), unchecked);
        sandbox::setSandboxOn(true);
    }
}
