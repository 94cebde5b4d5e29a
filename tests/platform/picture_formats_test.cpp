// SPDX-License-Identifier: MIT
// HEIC, AVIF and JPEG XL through the one picture loader: the pictures their own
// encoders make, and damaged or lying files of each kind.
#include <gtest/gtest.h>

#include <chrono>

#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/gdi/gdi.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "support/icc_fixtures.h"
#include "support/picture_encoders.h"

using namespace karumia::platform;
using namespace karumia::test;

namespace {

// Four flat quarters: red, green, blue, white; colours a lossy coder keeps.
QImage quarters(int w, int h)
{
    // For 64 x 48 the quarters meet at x = 32 and y = 24. The tests read pixels well inside a
    // quarter, because a lossy coder blurs the edges between them.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            img.setPixel(x, y,
                !bottom ? (right ? qRgb(0, 200, 0) : qRgb(220, 0, 0))
                        : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 220)));
        }
    return img;
}

// Compares red, green and blue separately and ignores alpha, so transparency has to be checked on
// its own with qAlpha.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class OtherPictures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Writes over a file of the same name, so a test can use one name again and again. A failed or
    // short write is reported as a failure, but the path is returned all the same.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return f.fileName();
    }
    QTemporaryDir m_dir;
};

} // namespace

// The depth counts the bits of all channels together: 3 x 8 = 24, 3 x 10 = 30 and 3 x 16 = 48.
struct KindCase {
    const char* name;
    QByteArray bytes;
    QByteArray format;
    int bitsPerPixel;
};

TEST_F(OtherPictures, EachKindLoadsWithItsSizeAndDepth)
{
    QImage translucent = quarters(64, 48).convertToFormat(QImage::Format_ARGB32);
    const QImage picture = quarters(64, 48);
    const KindCase cases[] = {
        { "8bit.heic", encodeHeif(picture, { .kind = HeifKind::Heic }), "heif", 24 },
        { "10bit.heic", encodeHeif(picture, { .kind = HeifKind::Heic, .bitDepth = 10 }), "heif",
            30 },
        { "8bit.avif", encodeHeif(picture, { .kind = HeifKind::Avif }), "avif", 24 },
        { "10bit.avif", encodeHeif(picture, { .kind = HeifKind::Avif, .bitDepth = 10 }), "avif",
            30 },
        { "lossy.jxl", encodeJxl(picture), "jxl", 24 },
        { "lossless.jxl", encodeJxl(picture, { .distance = 0 }), "jxl", 24 },
        { "16bit.jxl", encodeJxl(picture, { .distance = 0, .bitsPerSample = 16 }), "jxl", 48 },
    };
    // Taken before the first picture is loaded. The pictures of the loop are gone after each
    // round, and the last one is reset before the count is compared, so a handle that was not
    // released would show.
    const int bitmaps = liveBitmaps();
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray& bytes = c.bytes;
        // The encoders give empty bytes when they fail; this keeps such a failure apart from one
        // of the loader.
        ASSERT_FALSE(bytes.isEmpty());
        // The kind is told from the content, and the first 64 bytes have to be enough for it.
        EXPECT_EQ(otherPictureFormat(bytes.left(64)), c.format);
        const QString file = write(c.name, bytes);
        std::optional<Picture> p = loadPicture(file);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->type(), PictureType::Bitmap);
        EXPECT_EQ(p->width(), 64);
        EXPECT_EQ(p->height(), 48);
        EXPECT_EQ(p->bitsPerPixel(), c.bitsPerPixel);
        ASSERT_EQ(p->image().size(), QSize(64, 48));
        EXPECT_TRUE(near(p->image().pixel(8, 8), qRgb(220, 0, 0)));
        EXPECT_TRUE(near(p->image().pixel(56, 8), qRgb(0, 200, 0)));
        EXPECT_TRUE(near(p->image().pixel(8, 40), qRgb(0, 0, 220)));
        EXPECT_TRUE(near(p->image().pixel(56, 40), qRgb(255, 255, 255)));
        // The handle describes the bitmap as GetObjectA reads it.
        BITMAP bm {};
        ASSERT_NE(GetObjectA(p->handle(), sizeof bm, &bm), 0);
        EXPECT_EQ(bm.bmBitsPixel, c.bitsPerPixel);

        // Asked for a cell: smaller pixels, the full size still reported.
        std::optional<Picture> small = loadPicture(file, QSize(16, 16));
        ASSERT_TRUE(small.has_value());
        // The picture is fitted into the cell with its proportions kept: 64 x 48 divided by 4 is
        // 16 x 12.
        EXPECT_EQ(small->image().size(), QSize(16, 12));
        EXPECT_EQ(small->width(), 64);
    }
    // Alpha: the bitmap shows the picture over white, the image keeps alpha.
    translucent.fill(qRgba(0, 0, 0, 0));
    const QString clear = write("clear.heic", encodeHeif(translucent));
    std::optional<Picture> p = loadPicture(clear);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->bitsPerPixel(), 32);
    EXPECT_TRUE(p->image().hasAlphaChannel());
    // Near zero and not exactly zero, since alpha may go through a lossy coder too.
    EXPECT_LT(qAlpha(p->image().pixel(10, 10)), 16);
    p = loadPicture(write("clear.jxl", encodeJxl(translucent)));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->bitsPerPixel(), 32);
    EXPECT_LT(qAlpha(p->image().pixel(10, 10)), 16);
    // A picture still held here would count as a live bitmap in the next line.
    p.reset();
    EXPECT_EQ(liveBitmaps(), bitmaps);
}

// A cell asks for an eighth or less: only the JPEG XL's DC is decoded, and it
// still shows the picture.
TEST_F(OtherPictures, JxlAtAnEighthShowsThePicture)
{
    const QString file = write("big.jxl", encodeJxl(quarters(1024, 768), { .distance = 2 }));
    std::optional<Picture> small = loadPicture(file, QSize(118, 118));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width(), 1024);
    // 118 of 1024 pixels is just under an eighth, which would be 128. The height follows as 768 x
    // 118 / 1024 = 88.5, given as 88.
    EXPECT_EQ(small->image().size(), QSize(118, 88));
    EXPECT_TRUE(near(small->image().pixel(20, 20), qRgb(220, 0, 0)));
    EXPECT_TRUE(near(small->image().pixel(100, 20), qRgb(0, 200, 0)));
    EXPECT_TRUE(near(small->image().pixel(20, 70), qRgb(0, 0, 220)));
    EXPECT_TRUE(near(small->image().pixel(100, 70), qRgb(255, 255, 255)));
}

// The thumbnail comes with the size of the full picture, 640 x 480, and its own size is a quarter
// of that on each side. A file without a thumbnail item, or one cut in half, gives no value.
TEST_F(OtherPictures, HeicThumbnailItemAndTheSizeOfItsPicture)
{
    const QByteArray with = encodeHeif(quarters(640, 480), { .thumbnailSide = 160 });
    std::optional<HeifThumbnail> thumb = readHeifThumbnail(with);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->pictureSize, QSize(640, 480));
    EXPECT_EQ(thumb->image.size(), QSize(160, 120));
    EXPECT_TRUE(near(thumb->image.pixel(20, 20), qRgb(220, 0, 0)));
    EXPECT_FALSE(readHeifThumbnail(encodeHeif(quarters(64, 48))).has_value());
    EXPECT_FALSE(readHeifThumbnail(with.left(with.size() / 2)).has_value());
}

namespace {

// The file with the primaries of its nclx colour description set to primaries.
QByteArray withNclxPrimaries(QByteArray heif, int primaries)
{
    const qsizetype at = heif.indexOf("colrnclx");
    if (at < 0)
        return {};
    heif[at + 8] = char(primaries >> 8);
    heif[at + 9] = char(primaries & 0xFF);
    return heif;
}

} // namespace

// Colours as the file's profile or nclx description means them, in the
// picture and in a HEIC's thumbnail item.
TEST_F(OtherPictures, ProfilesAndColourDescriptionsAreHonoured)
{
    const QByteArray swapped = karumia::testing::colordProfile("SwappedRedAndGreen.icc");
    if (swapped.isEmpty())
        GTEST_SKIP() << "no colord-data";
    QImage orange(64, 48, QImage::Format_RGB32);
    orange.fill(qRgb(255, 128, 0));
    QImage earth(64, 48, QImage::Format_RGB32);
    earth.fill(qRgb(200, 100, 50));
    // Display P3 (200, 100, 50) in sRGB, from the two spaces' matrices and curves.
    const QRgb earthInSrgb = qRgb(215, 93, 31);
    const struct {
        const char* name;
        QByteArray bytes;
        QRgb shown;
    } cases[] = {
        { "swapped.heic", encodeHeif(orange, { .thumbnailSide = 32, .iccProfile = swapped }),
            qRgb(128, 255, 0) },
        { "swapped.avif", encodeHeif(orange, { .kind = HeifKind::Avif, .iccProfile = swapped }),
            qRgb(128, 255, 0) },
        { "swapped.jxl", encodeJxl(orange, { .distance = 0, .iccProfile = swapped }),
            qRgb(128, 255, 0) },
        { "p3.heic", encodeHeif(earth, { .thumbnailSide = 32, .nclxPrimaries = 12 }), earthInSrgb },
        { "p3.avif", encodeHeif(earth, { .kind = HeifKind::Avif, .nclxPrimaries = 12 }),
            earthInSrgb },
        { "srgb.heic", encodeHeif(earth, { .nclxPrimaries = 1 }), qRgb(200, 100, 50) },
        // Primaries of a reserved number: refused by libheif, the colours as stored.
        { "reserved.heic", withNclxPrimaries(encodeHeif(earth, { .nclxPrimaries = 12 }), 3),
            qRgb(200, 100, 50) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        for (QSize size : { QSize(), QSize(16, 16) }) {
            std::optional<Picture> p = loadPicture(write(c.name, c.bytes), size);
            ASSERT_TRUE(p.has_value());
            EXPECT_TRUE(near(p->image().pixel(5, 5), c.shown, 8))
                << std::hex << p->image().pixel(5, 5);
        }
        if (auto thumb = readHeifThumbnail(c.bytes)) {
            EXPECT_TRUE(near(thumb->image.pixel(5, 5), c.shown, 8))
                << std::hex << thumb->image.pixel(5, 5);
        }
    }
}

// A phone's picture: a grid of tiles turned a quarter on showing, with a
// thumbnail. The loader shows it upright; the middle tile is read alone.
TEST_F(OtherPictures, PhoneGridTurnedWithItsThumbnailAndItsMiddleTile)
{
    // Red grows with the column and green with the row, from 0 to 255, so the colour of a pixel
    // tells where in the stored picture it came from. That makes a wrong turn or a misplaced tile
    // visible.
    QImage stored(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            stored.setPixel(x, y, qRgb(x * 255 / 1199, y * 255 / 899, 128));
    const QByteArray photo = heifPhoto(stored,
        { .tileSide = 256,
            .thumbnail = stored.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            .quarterTurns = 1 });
    ASSERT_FALSE(photo.isEmpty());
    std::optional<Picture> p = loadPicture(write("phone.heic", photo));
    ASSERT_TRUE(p.has_value());
    // The sides change places with the quarter turn.
    EXPECT_EQ(QSize(p->width(), p->height()), QSize(900, 1200));
    // A quarter anticlockwise: the stored top right corner comes to the top left.
    EXPECT_TRUE(near(p->image().pixel(5, 5), stored.pixel(1194, 5)));
    // The pixel shown at (x, y) is stored at (1199 - y, x). The one above, (5, 5), comes from
    // (1194, 5); this one comes from (9, 890), a column beside the pixel compared, which the
    // tolerance covers.
    EXPECT_TRUE(near(p->image().pixel(890, 1190), stored.pixel(10, 890)));

    std::optional<HeifThumbnail> thumb = readHeifThumbnail(photo);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->pictureSize, QSize(900, 1200));
    EXPECT_EQ(thumb->image.size(), QSize(120, 160));

    std::optional<HeifTile> tile = readHeifMiddleTile(photo);
    ASSERT_TRUE(tile.has_value());
    // The tile is given as it is stored: its rectangle and pixels are not turned, and the number
    // of turns comes beside them for the caller to apply.
    EXPECT_EQ(tile->storedSize, QSize(1200, 900));
    EXPECT_EQ(tile->quarterTurns, 1);
    // Tiles of 256 cover 1200 x 900 with 5 columns and 4 rows. The middle one is column 5 / 2 = 2
    // and row 4 / 2 = 2, which puts its corner at 2 x 256 = 512 both ways.
    EXPECT_EQ(tile->rect, QRect(512, 512, 256, 256));
    ASSERT_EQ(tile->image.size(), QSize(256, 256));
    for (const QPoint at : { QPoint(3, 3), QPoint(250, 3), QPoint(128, 250) })
        EXPECT_TRUE(near(tile->image.pixel(at), stored.pixel(at + tile->rect.topLeft()))) << at.x();

    // No grid, no tile; a file cut inside its boxes neither.
    EXPECT_FALSE(readHeifMiddleTile(encodeHeif(stored)).has_value());
    // A cut file may still hold the middle tile, so both outcomes are allowed, but a tile that is
    // returned must have its full size.
    for (double part : { 0.05, 0.5, 0.9 })
        if (auto cut = readHeifMiddleTile(photo.left(qsizetype(photo.size() * part)))) {
            EXPECT_EQ(cut->image.size(), QSize(256, 256));
        }
}

namespace {

QByteArray isoBox(const char* type, const QByteArray& body)
{
    const quint32 size = quint32(8 + body.size());
    QByteArray head;
    for (int i = 3; i >= 0; --i)
        head.append(char((size >> (8 * i)) & 0xFF));
    return head + type + body;
}

} // namespace

// A 20 KB file whose item locations claim 2 500 items of 65 535 extents of no
// bytes each: the tile's own box reading refuses it, as it refuses anything
// past its bounds, without building the list (once more than 2 GB).
TEST(HeifBoxes, ItemLocationsOfCountlessEmptyExtentsAreRefused)
{
    const QByteArray full = QByteArray(4, '\0'); // version 0 and no flags
    QByteArray iloc = QByteArray::fromHex("01000000"
                                          "0000"
                                          "09c4"); // version 1, sizes 0, 2 500
    for (int item = 1; item <= 2500; ++item)
        iloc += QByteArray::fromHex("0000"
                                    "0000"
                                    "0000"
                                    "ffff")
                    .replace(0, 2,
                        QByteArray::fromHex(QByteArray::number(item, 16).rightJustified(4, '0')));
    const QByteArray meta = isoBox("meta",
        full + isoBox("hdlr", full + QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'))
            + isoBox("pitm", full + QByteArray::fromHex("0001"))
            + isoBox("iinf",
                full + QByteArray::fromHex("0001")
                    + isoBox("infe",
                        QByteArray::fromHex("02000000"
                                            "0001"
                                            "0000")
                            + "grid" + '\0'))
            + isoBox("iloc", iloc));
    const QByteArray file
        = isoBox("ftyp", QByteArray("heic") + QByteArray(4, '\0') + "mif1heic") + meta;
    ASSERT_GT(file.size(), 20000);
    ASSERT_LT(file.size(), 21000);
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(readHeifMiddleTile(file).has_value());
    EXPECT_FALSE(decodeHeif(file, {}).has_value());
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
}

TEST_F(OtherPictures, DamagedAndLyingFilesCannotBeLoadedOrLoadWhole)
{
    const QByteArray heic = encodeHeif(quarters(64, 48), { .thumbnailSide = 32 });
    const QByteArray avif = encodeHeif(quarters(64, 48), { .kind = HeifKind::Avif });
    const QByteArray jxl = encodeJxl(quarters(64, 48));
    ASSERT_FALSE(heic.isEmpty());
    ASSERT_FALSE(avif.isEmpty());
    ASSERT_FALSE(jxl.isEmpty());
    const QImage tile = quarters(64, 64);
    struct Bad {
        const char* name;
        QByteArray bytes;
    };
    const Bad refused[] = {
        { "huge.heic", withItemSizes(heic, 100000, 100000) },
        { "huge.avif", withItemSizes(avif, 100000, 100000) },
        // Under libheif's own limit on a side, over the loader's on the area.
        { "wide.heic", withItemSizes(heic, 60000, 60000) },
        { "header-only.heic", heic.left(40) },
        { "no-data.heic", heic.left(heic.indexOf("mdat") + 4) },
        // 65536 tiles claiming 65535 x 65535 pixels between them.
        { "many-tiles.heic", heifGrid(tile, 256, 256, 65535, 65535) },
        { "some-tiles.heic", heifGrid(tile, 30, 30, 65535, 65535) },
        // 400 tiles each claiming 4096 x 4096 pixels behind an output of 1000 x 1000.
        { "big-tiles.heic",
            [&] {
                QByteArray grid = heifGrid(tile, 20, 20, 1000, 1000);
                const qsizetype ispe = grid.indexOf("ispe"); // the tiles' own, first
                grid.replace(ispe + 8, 8, QByteArray::fromHex("0000100000001000"));
                return grid;
            }() },
        { "huge.jxl", jxlHeaderClaiming(100000, 100000) },
        { "header-only.jxl", jxl.left(12) },
        { "garbage.jxl", QByteArray("\xFF\x0A") + QByteArray(4000, 'Z') },
        { "garbage.heic",
            QByteArray("\0\0\0\x18"
                       "ftypheic\0\0\0\0mif1heic",
                24)
                + QByteArray(4000, 'Z') },
    };
    const int bitmaps = liveBitmaps();
    for (const Bad& bad : refused) {
        SCOPED_TRACE(bad.name);
        ASSERT_FALSE(bad.bytes.isEmpty());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(loadPicture(write(bad.name, bad.bytes)).has_value());
        EXPECT_FALSE(loadPicture(write(bad.name, bad.bytes), QSize(118, 118)).has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }

    // Hundreds of tiles that make a real picture: it loads, whole.
    const QString grid = write("grid.heic", heifGrid(tile, 20, 20, 1280, 1280));
    std::optional<Picture> p = loadPicture(grid);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width(), 1280);
    EXPECT_TRUE(near(p->image().pixel(64 * 7 + 8, 64 * 3 + 8), qRgb(220, 0, 0)));
    EXPECT_TRUE(near(p->image().pixel(64 * 7 + 56, 64 * 3 + 56), qRgb(255, 255, 255)));
    p.reset();

    // Truncations and bit flips: a defined result, whole when there is one.
    for (const QByteArray& whole : { heic, avif, jxl }) {
        for (double part : { 0.3, 0.6, 0.9, 0.99 }) {
            const QString cut = write("cut", whole.left(qsizetype(whole.size() * part)));
            if (auto q = loadPicture(cut)) {
                EXPECT_EQ(q->image().size(), QSize(64, 48));
            }
        }
        for (int seed = 1; seed <= 40; ++seed) {
            QByteArray flipped = whole;
            for (qsizetype i = seed; i < flipped.size(); i += 37 + seed)
                flipped[i] = char(flipped[i] ^ (1 << (seed % 8)));
            if (auto q = loadPicture(write("flipped", flipped))) {
                EXPECT_FALSE(q->image().isNull());
            }
        }
    }
    EXPECT_EQ(liveBitmaps(), bitmaps);
}
