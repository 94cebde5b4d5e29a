// SPDX-License-Identifier: MIT
// A small colour JPEG decoded straight from memory gives the very pixels of
// Qt's JPEG reader, and whatever it would not give the same way is left to
// that reader.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include "browser/thumbnails/thumbnail_fixtures.h"
#include "platform/picture/jpeg/jpeg_top.h"

using namespace karumia::platform;
using karumia::testing::cameraJpegBytes;
using karumia::testing::JpegLayout;

namespace {

// Both tests make their JPEGs in memory from one drawn picture and hand the bytes to
// decodeColourJpeg: the first compares its answer with that of QImageReader, the second expects an
// empty optional. The picture's channels follow different slopes and steps in x and y, so that
// swapped channels or shifted rows show as unequal pixels.
QImage scene(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                qRgb((x * 11 + y * 3) % 256, (y * 7) % 256, ((x / 5) * 50 + (y / 7) * 30) % 256));
    return image;
}

// A failed read gives a null image, so a caller has to rule that out before comparing pixels.
QImage byQtsReader(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

TEST(ColourJpeg, ThePixelsOfQtsReader)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // 161 by 121 is 20 * 8 + 1 by 15 * 8 + 1, so the last blocks hold a single real column or row;
    // 107 rows end 11 rows into a 16-row unit of 4:2:0.
    const Case cases[] = {
        { "4:2:0 from Qt's writer", karumia::testing::jpegBytes(scene({ 160, 120 }), 85) },
        { "4:4:4, odd size", cameraJpegBytes(scene({ 161, 121 }), 0, JpegLayout::Colour444) },
        { "4:2:0 with restart markers", cameraJpegBytes(scene({ 160, 107 }), 3) },
        { "progressive", cameraJpegBytes(scene({ 160, 120 }), 0, JpegLayout::Progressive420) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage expected = byQtsReader(c.bytes);
        ASSERT_FALSE(expected.isNull());
        const std::optional<QImage> ours = decodeColourJpeg(c.bytes);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->format(), expected.format());
        EXPECT_EQ(*ours, expected);
    }
}

TEST(ColourJpeg, LeavesToQtsReaderWhatItWouldNotGiveTheSame)
{
    const QImage picture = scene({ 160, 120 });
    QImage withProfile = picture;
    withProfile.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray profiled = karumia::testing::jpegBytes(withProfile, 85);
    // Without the marker in the bytes this case would only try a plain JPEG.
    ASSERT_TRUE(profiled.contains("ICC_PROFILE"));
    ASSERT_FALSE(byQtsReader(profiled).colorSpace().iccProfile().isEmpty());
    const QByteArray good = cameraJpegBytes(picture);
    QByteArray giant = good;
    const qsizetype frame = giant.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frame, 0);
    // Marker, length and precision take five bytes, then come height and width, high byte first:
    // 120 is 0x0078 and becomes 0xFF78, 65400; 160 becomes 0xFFA0, 65440.
    giant[frame + 5] = char(0xFF); // 65 000 rows high
    giant[frame + 7] = char(0xFF); // and as wide
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The case that is not a JPEG still holds a whole one after six bytes, so the decoder may not
    // search for a start further in.
    const Case cases[] = {
        { "grey", cameraJpegBytes(picture, 0, JpegLayout::Grey) },
        { "an ICC profile", profiled },
        { "cut short", good.left(good.size() / 2) },
        { "over the size limit", giant },
        { "not a JPEG", QByteArray("GIF89a") + good },
        { "nothing", QByteArray() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeColourJpeg(c.bytes));
    }
}
