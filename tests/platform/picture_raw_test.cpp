// SPDX-License-Identifier: MIT
// Camera RAW files through the one picture loader: the camera's JPEG preview
// where it serves, else the sensor's data developed at half size, upright, in
// sRGB, with the RAW's own size and depth.
#include <gtest/gtest.h>

#include <map>

#include <QBuffer>
#include <QTemporaryDir>

#include "platform/picture/picture.h"
#include "platform/picture/picture_raw.h"
#include "support/dng_fixture.h"
#include "support/icc_fixtures.h"

using namespace karumia::platform;
using namespace karumia::testing;

namespace {

// The scene in linear light: white above the middle row, a deep red below.
// Developed to sRGB, 0.8 becomes 1.055 * 0.8^(1/2.4) - 0.055 = 0.9063 (231)
// and 0.05 becomes 0.2478 (63).
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(231, 63, 63);

DngSpec whiteOverRed(QSize size)
{
    DngSpec spec;
    spec.size = size;
    const int middle = size.height() / 2;
    spec.scene = [middle](int, int y, double rgb[3]) {
        if (y < middle) {
            rgb[0] = rgb[1] = rgb[2] = 1.0;
        } else {
            rgb[0] = 0.8;
            rgb[1] = rgb[2] = 0.05;
        }
    };
    return spec;
}

// A preview the camera might have made, but in colours of its own: blue above
// the middle, green below, so a cell shows which of the two served.
QByteArray blueOverGreenJpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    for (int y = size.height() / 2; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(0, 255, 0));
    return encoded(image, "JPEG", 95);
}

class CameraRaw : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(CameraRaw, ThePreviewServesWhereItShowsThePictureBigEnoughElseTheSensorIsDeveloped)
{
    const QRgb blue = qRgb(0, 0, 255), green = qRgb(0, 255, 0);
    struct Case {
        const char* name;
        QSize mosaic;
        QByteArray preview; // none when empty
        QSize asked; // the cell's size, or the full picture
        QRgb top, bottom;
    };
    const Case cases[] = {
        { "no-preview.dng", { 64, 48 }, {}, {}, kWhite, kRed },
        { "no-preview-cell.dng", { 64, 48 }, {}, { 16, 16 }, kWhite, kRed },
        { "big-preview.dng", { 64, 48 }, blueOverGreenJpeg({ 160, 120 }), {}, blue, green },
        { "half-preview.dng", { 128, 96 }, blueOverGreenJpeg({ 64, 48 }), {}, blue, green },
        // Another shape (black bars, a crop) does not show the whole picture.
        { "square-preview.dng", { 64, 48 }, blueOverGreenJpeg({ 120, 120 }), {}, kWhite, kRed },
        // Too small for the full picture, enough for a cell.
        { "small-preview.dng", { 256, 192 }, blueOverGreenJpeg({ 96, 72 }), {}, kWhite, kRed },
        { "small-preview-cell.dng", { 256, 192 }, blueOverGreenJpeg({ 96, 72 }), { 84, 84 }, blue,
            green },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DngSpec spec = whiteOverRed(c.mosaic);
        spec.previewJpeg = c.preview;
        const std::optional<Picture> picture = loadPicture(write(c.name, makeDng(spec)), c.asked);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->type(), PictureType::Bitmap);
        EXPECT_EQ(QSize(picture->width(), picture->height()), c.mosaic);
        EXPECT_EQ(picture->bitsPerPixel(), 12); // the samples' depth: white is 4095
        const QImage& image = picture->image();
        const QSize expected
            = c.asked.isEmpty() ? c.mosaic : c.mosaic.scaled(c.asked, Qt::KeepAspectRatio);
        EXPECT_EQ(image.size(), expected);
        const QRgb top = image.pixel(image.width() / 2, image.height() / 8);
        const QRgb bottom = image.pixel(image.width() / 2, image.height() * 7 / 8);
        EXPECT_TRUE(nearColour(top, c.top, 6)) << std::hex << top;
        EXPECT_TRUE(nearColour(bottom, c.bottom, 6)) << std::hex << bottom;
    }
}

// Orientation 6: the stored top is on the right of the upright picture, for
// the developed sensor data and for the preview alike.
TEST_F(CameraRaw, TurnedUprightAsTheFileSays)
{
    for (const bool withPreview : { false, true }) {
        SCOPED_TRACE(withPreview);
        DngSpec spec = whiteOverRed({ 64, 48 });
        spec.orientation = 6;
        if (withPreview)
            spec.previewJpeg = blueOverGreenJpeg({ 128, 96 });
        const std::optional<Picture> picture = loadPicture(write("turned.dng", makeDng(spec)));
        ASSERT_TRUE(picture);
        EXPECT_EQ(QSize(picture->width(), picture->height()), QSize(48, 64));
        const QImage& image = picture->image();
        ASSERT_EQ(image.size(), QSize(48, 64));
        const QRgb right = image.pixel(40, 32), left = image.pixel(8, 32);
        EXPECT_TRUE(nearColour(right, withPreview ? qRgb(0, 0, 255) : kWhite, 6))
            << std::hex << right;
        EXPECT_TRUE(nearColour(left, withPreview ? qRgb(0, 255, 0) : kRed, 6)) << std::hex << left;
    }
}

// A preview with a colour profile shows the profile's colours.
TEST_F(CameraRaw, ThePreviewsProfileIsHonoured)
{
    const QByteArray swapped = colordProfile(QStringLiteral("SwappedRedAndGreen.icc"));
    if (swapped.isEmpty())
        GTEST_SKIP() << "colord-data is not installed";
    QImage orange(128, 96, QImage::Format_RGB32);
    orange.fill(qRgb(255, 128, 0));
    DngSpec spec = whiteOverRed({ 64, 48 });
    spec.previewJpeg = jpegWithProfile(orange, swapped);
    const std::optional<Picture> picture = loadPicture(write("profiled.dng", makeDng(spec)));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(nearColour(picture->image().pixel(32, 24), qRgb(128, 255, 0), 4));
}

TEST(CameraRawKind, KnownBySignatureByTheDngVersionOrByTheNameOfATiffFile)
{
    const QByteArray dng = makeDng(DngSpec());
    const QByteArray tiff("II*\0\x08\0\0\0\0\0\0\0", 12);
    const struct {
        QByteArray head;
        const char* name;
        bool raw;
    } cases[] = {
        { tiff, "photo.dng", true }, { tiff, "PHOTO.NEF", true }, { tiff, "photo.arw", true },
        { tiff, "photo.tif", false }, { tiff, "photo", false },
        { QByteArray("II*\0\x10\0\0\0CR\x02\0", 12), "photo.tif", true }, // CR2
        { QByteArray("\0\0\0\x18"
                     "ftypcrx \0\0\0\x01",
              16),
            "x", true }, // CR3
        { QByteArray("IIRO\x08\0\0\0", 8), "x", true }, // ORF
        { QByteArray("IIU\0\x08\0\0\0", 8), "x", true }, // RW2
        { QByteArray("FUJIFILMCCD-RAW 0201", 20), "x", true }, // RAF
        { QByteArray("\xFF\xD8\xFF\xE0", 4), "photo.dng", false }, // a JPEG misnamed
        { dng, "(bytes in memory)", true },
        { dng.left(40), "x", false }, // cut before its directory ends
    };
    for (const auto& c : cases) {
        QByteArray bytes = c.head;
        QBuffer device(&bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        EXPECT_EQ(isCameraRaw(device, QString::fromLatin1(c.name)), c.raw) << c.name;
        EXPECT_EQ(device.pos(), 0);
    }
}

} // namespace

// Bad RAW files: headers claiming 100 000 x 100 000 or 20 000 x 15 000 are
// refused before any decode; a preview claiming 40 000 x 30 000 is passed over for the sensor's
// data; truncations, bit flips and other kinds' signatures before garbage are refused or shown, and
// nothing crashes.
TEST_F(CameraRaw, BadFilesAreRefusedOrShownAndNothingCrashes)
{
    for (const auto& [name, bytes] : badCameraRaws()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = write(name, bytes);
        for (const QSize size : { QSize(), QSize(84, 84) }) {
            const std::optional<Picture> picture = loadPicture(path, size);
            if (name.endsWith("raw_header.dng") || name.startsWith("garbage"))
                EXPECT_FALSE(picture);
            if (name == "huge_preview.dng") {
                ASSERT_TRUE(picture) << "the sensor's data is not shown";
                EXPECT_EQ(QSize(picture->width(), picture->height()), QSize(64, 48));
                EXPECT_TRUE(nearColour(picture->image().pixel(0, 0), qRgb(188, 188, 188), 6))
                    << "not the sensor's grey: " << std::hex << picture->image().pixel(0, 0);
            }
            if (picture)
                EXPECT_FALSE(picture->image().isNull());
        }
    }
}
