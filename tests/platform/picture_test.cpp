// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/gdi/gdi.h"
#include "platform/picture/picture.h"

using namespace karumia::platform;

namespace {

// Writes pictures into a temporary folder with Qt, ImageMagick or patched bytes, then checks what
// loadPicture, decodePicture and saveBmp make of them. A loaded picture has three sides that are
// tested separately: the size and depth of the file, the decoded pixels, which may be smaller, and
// a GDI handle that comes into being when asked for. The counts of live bitmaps and icons are
// shared by the whole process, so tests take them before loading and compare them once the
// pictures are gone. Damaged, huge and special files come near the end, followed by decoding on
// several threads.
QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Red grows from 0 to 255 across, green from 0 to 255 down, and blue alternates like a
    // chessboard, so a swapped channel, a flipped row or a shifted column changes pixels. In a 6 x
    // 4 picture the last pixel (5, 3) has red 255, green 255 and blue 0, since 5 + 3 is even. The
    // std::max keeps a picture one pixel wide or high from dividing by zero.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                qRgb(
                    x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1), (x + y) % 2 * 255));
    return img;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A short write counts as failure, so a test does not go on with half a file it took for
    // whole.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty one; callers that index
    // into the bytes check the size first.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ImageMagick's tools, as another program reading our files.
QString magick(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    // Failure comes back as text, not as an assertion. The convert calls that write a file print
    // nothing when they succeed, so their callers test for an empty answer, and a failure or a run
    // over 30 seconds breaks that test with the tool's own message.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // QTemporaryDir makes a folder only its owner can enter. BadFilesCannotBeLoaded looks into
        // it as another user when run by root; without this, its files would be refused because of
        // the folder and not for their own faults.
        chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

// The depth expected here is the one stored in the file, which both the picture and its bitmap
// handle must report.
struct FormatCase {
    const char* file;
    PictureType type;
    int bitsPerPixel;
};

TEST_F(PictureFiles, LoadsEachFormat)
{
    // Width and height differ, so exchanging them anywhere on the way cannot go unnoticed.
    const QImage colour = pattern(6, 4);
    ASSERT_TRUE(colour.save(path("colour.bmp"), "BMP"));
    ASSERT_TRUE(colour.convertToFormat(QImage::Format_Indexed8).save(path("palette.bmp"), "BMP"));
    ASSERT_TRUE(colour.save(path("colour.jpg"), "JPEG", 95));
    ASSERT_TRUE(colour.convertToFormat(QImage::Format_Grayscale8).save(path("grey.jpg"), "JPEG"));
    ASSERT_TRUE(colour.save(path("colour.png"), "PNG"));
    ASSERT_TRUE(colour.convertToFormat(QImage::Format_ARGB32).save(path("alpha.png"), "PNG"));
    ASSERT_TRUE(colour.convertToFormat(QImage::Format_ARGB32).save(path("icon.ico"), "ICO"));
    // Qt reads GIF but does not write it, so ImageMagick makes this one.
    ASSERT_TRUE(magick("convert", { path("colour.png"), path("colour.gif") }).isEmpty());
    // The depth the file stores, whatever the extension says.
    ASSERT_TRUE(QFile::copy(path("colour.jpg"), path("jpeg-named.bmp")));

    const FormatCase cases[] = {
        { "colour.bmp", PictureType::Bitmap, 24 },
        { "palette.bmp", PictureType::Bitmap, 8 },
        { "colour.jpg", PictureType::Bitmap, 24 },
        { "grey.jpg", PictureType::Bitmap, 8 },
        { "colour.png", PictureType::Bitmap, 24 },
        { "alpha.png", PictureType::Bitmap, 32 },
        { "colour.gif", PictureType::Bitmap, 8 },
        { "icon.ico", PictureType::Icon, 32 },
        { "jpeg-named.bmp", PictureType::Bitmap, 24 },
    };
    // Taken before the loop. Each pass destroys its pictures at its end, so the counts must be
    // back here afterwards; the handle() calls in the loop are what create something that could
    // leak.
    const int bitmaps = liveBitmaps();
    const int icons = liveIcons();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto picture = loadPicture(path(c.file));
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->type(), c.type);
        EXPECT_EQ(picture->width(), 6);
        EXPECT_EQ(picture->height(), 4);
        EXPECT_EQ(picture->bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(picture->image().size(), QSize(6, 4));
        BITMAP bm {};
        // For an icon's handle GetObjectA returns 0 and leaves the zeroed structure alone, so the
        // width stays 0.
        if (c.type == PictureType::Icon) {
            EXPECT_EQ(GetObjectA(picture->handle(), sizeof bm, &bm), 0) << "an icon is no bitmap";
            EXPECT_EQ(bm.bmWidth, 0);
        } else {
            // Asserted, not just expected, because the fields below mean nothing unless the call
            // filled them.
            ASSERT_EQ(GetObjectA(picture->handle(), sizeof bm, &bm), 24);
            EXPECT_EQ(bm.bmWidth, 6);
            EXPECT_EQ(bm.bmHeight, 4);
            EXPECT_EQ(bm.bmBitsPixel, c.bitsPerPixel);
        }
        // The bytes already read give the same picture as the file.
        auto fromBytes = decodePicture(readFile(path(c.file)));
        ASSERT_TRUE(fromBytes.has_value());
        EXPECT_EQ(fromBytes->type(), c.type);
        EXPECT_EQ(fromBytes->bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(fromBytes->image(), picture->image());
    }
    EXPECT_EQ(liveBitmaps(), bitmaps) << "pictures release their handles";
    EXPECT_EQ(liveIcons(), icons);

    auto bmp = loadPicture(path("colour.bmp"));
    ASSERT_TRUE(bmp);
    // The pixel in the last column of the last row would differ if rows were read upside down:
    // green is 255 there and 0 in the first row. JPEG loses detail, so its pixels are not compared
    // with the source.
    EXPECT_EQ(bmp->image().pixel(5, 3), colour.pixel(5, 3)) << "lossless formats keep their pixels";
}

TEST_F(PictureFiles, ReleasedHandleBelongsToTheCaller)
{
    ASSERT_TRUE(pattern(3, 3).save(path("a.bmp"), "BMP"));
    const int bitmaps = liveBitmaps();
    HGDIOBJ handle = 0;
    {
        auto picture = loadPicture(path("a.bmp"));
        ASSERT_TRUE(picture);
        // After release() the picture answers 0 and does not make a second handle. The handle
        // outlives the inner scope, so the count stays one higher until the caller deletes it.
        handle = picture->release();
        EXPECT_EQ(picture->handle(), 0u);
    }
    EXPECT_EQ(liveBitmaps(), bitmaps + 1);
    EXPECT_TRUE(DeleteObject(handle));
    EXPECT_EQ(liveBitmaps(), bitmaps);
}

// A picture is pixels until its handle is asked for: the thumbnail workers'
// decodes register nothing. Asked for, a transparent picture's bitmap lies on white.
TEST_F(PictureFiles, HandleMadeOnlyWhenAskedFor)
{
    // Blue that is fully transparent tells the outcomes apart: dropping the alpha would show blue,
    // laying it on black would show black, and only blending on white gives FFFFFF.
    QImage clear(6, 4, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 255, 0));
    ASSERT_TRUE(clear.save(path("clear.png"), "PNG"));
    const int bitmaps = liveBitmaps();
    auto picture = loadPicture(path("clear.png"));
    ASSERT_TRUE(picture);
    auto fromBytes = decodePicture(readFile(path("clear.png")));
    ASSERT_TRUE(fromBytes);
    // Two decoded pictures are alive at this point, one from the file and one from bytes, and
    // neither has registered a bitmap.
    EXPECT_EQ(liveBitmaps(), bitmaps);
    EXPECT_EQ(qAlpha(picture->image().pixel(1, 1)), 0) << "the pixels keep their transparency";
    const HGDIOBJ handle = picture->handle();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(picture->handle(), handle) << "made once";
    // One more, not two: the second handle() call gave back the first handle, and fromBytes was
    // never asked for its own.
    EXPECT_EQ(liveBitmaps(), bitmaps + 1);
    const QImage* shown = bitmapImage(handle);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pixel(1, 1) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(PictureFiles, MaxSizeDecodesSmallerButReportsTheFullSize)
{
    ASSERT_TRUE(pattern(800, 600).save(path("big.jpg"), "JPEG"));
    // The limit is a box to fit into with the proportions kept: 120 / 800 = 0.15, and 600 * 0.15 =
    // 90. Width and height still tell the file's 800 x 600.
    auto picture = loadPicture(path("big.jpg"), QSize(120, 120));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 800);
    EXPECT_EQ(picture->height(), 600);
    EXPECT_EQ(picture->image().size(), QSize(120, 90));
    auto small = loadPicture(path("big.jpg"), QSize(1000, 1000));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->image().size(), QSize(800, 600)) << "never enlarged";
}

// A camera's portrait photo: stored 6 x 4 with EXIF orientation 6 (turn right).
TEST_F(PictureFiles, TakenUprightAsItsOrientationSays)
{
    ASSERT_TRUE(pattern(6, 4).save(path("plain.jpg"), "JPEG"));
    // The length after the marker, 0x22 = 34, counts itself and what follows: 2 + 6 for the Exif
    // name + 8 for the TIFF header + 2 for the entry count + 12 for the entry + 4 for the end of
    // the directory. Adding an entry means raising it by 12.
    const QByteArray exif
        = QByteArray::fromHex("FFE10022457869660000" // APP1, "Exif"
                              "49492A0008000000" // TIFF header, little-endian
                              "0100120103000100000006000000" // one entry: Orientation 6
                              "00000000");
    QByteArray jpeg = readFile(path("plain.jpg"));
    // Offset 2 is just behind the two-byte start marker, the first place where a JPEG segment may
    // stand.
    jpeg.insert(2, exif);
    ASSERT_TRUE(writeFile(path("turned.jpg"), jpeg));
    // The turn has to hold for a reduced decode too. Upright the picture is 4 x 6, and fitting its
    // height into 3 halves both sides to 2 x 3.
    for (QSize maxSize : { QSize(), QSize(3, 3) }) {
        auto picture = loadPicture(path("turned.jpg"), maxSize);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 4);
        EXPECT_EQ(picture->height(), 6);
        if (maxSize.isEmpty())
            EXPECT_EQ(picture->image().size(), QSize(4, 6));
        else
            EXPECT_EQ(picture->image().size(), QSize(2, 3));
    }
}

TEST_F(PictureFiles, BmpRoundTripReadByAnotherProgram)
{
    // Rows are packed four pixels at a time: widths with every remainder.
    for (int w : { 5, 6, 7, 8 }) {
        const QImage img = pattern(w, 3);
        for (int bits : { 24, 32 }) {
            SCOPED_TRACE(QStringLiteral("%1 wide, %2 bits").arg(w).arg(bits).toStdString());
            const QString file = path(QStringLiteral("saved%1.bmp").arg(bits));
            ASSERT_TRUE(saveBmp(img, file, bits)); // over the file of the width before
            const QByteArray data = readFile(file);
            // The header takes 54 bytes; the check guards the fixed index below.
            ASSERT_GE(data.size(), 54);
            EXPECT_EQ(data[28], static_cast<char>(bits));
            // BMP rows end on a multiple of four bytes. At 24 bits a width of 5 gives 15 bytes,
            // rounded up to 16, so the file has 54 + 16 * 3 = 102 bytes; widths 6, 7 and 8 need 2,
            // 3 and 0 bytes of padding. At 32 bits there is no padding.
            const int rowBytes = (w * bits / 8 + 3) / 4 * 4;
            ASSERT_EQ(data.size(), 54 + rowBytes * 3);
            for (int y = 0; y < 3; ++y)
                for (int pad = w * bits / 8; pad < rowBytes; ++pad)
                    EXPECT_EQ(data[54 + y * rowBytes + pad], '\0') << "row padding";

            auto back = loadPicture(file);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->bitsPerPixel(), bits);
            // Whole pixels are compared, alpha included, so a saved 32-bit file must also come
            // back opaque.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(back->image().pixel(x, y), img.pixel(x, y)) << x << "," << y;

            EXPECT_EQ(
                magick("identify", { "-format", "%w %h", file }), QStringLiteral("%1 3").arg(w));
            // This corner has red 255 and green 0. Rows stored in the wrong order would give green
            // 255, so a mistake that saveBmp and loadPicture share, and that cancels out in the
            // round trip above, still shows in ImageMagick's reading.
            const QColor topRight(img.pixel(w - 1, 0));
            EXPECT_EQ(magick("convert",
                          { file, QStringLiteral("-format"),
                              QStringLiteral("%[fx:int(255*p{%1,0}.r)] %[fx:int(255*p{%1,0}.g)]")
                                  .arg(w - 1),
                              "info:" }),
                QStringLiteral("%1 %2").arg(topRight.red()).arg(topRight.green()));
        }
    }
    // Hidden names are listed as well, since a temporary file may begin with a dot.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({ "saved24.bmp", "saved32.bmp" }))
        << "no temporary file left beside them";
    // Large enough to be written in several pieces, the last one short.
    const QImage large = pattern(1001, 301);
    ASSERT_TRUE(saveBmp(large, path("large.bmp")));
    // Also pins the default depth at 24 bits: 1001 * 3 = 3003 bytes, padded to 3004 a row.
    EXPECT_EQ(readFile(path("large.bmp")).size(), 54 + 3004 * 301);
    const auto back = loadPicture(path("large.bmp"));
    ASSERT_TRUE(back);
    // QImage finds two images of different formats unequal, so the loaded one is brought to the
    // format of the source first.
    EXPECT_TRUE(back->image().convertToFormat(QImage::Format_RGB32) == large);
    // Failure is told by the return value, both for a folder that does not exist and for an image
    // without pixels.
    EXPECT_FALSE(saveBmp(pattern(5, 3), path("no-such-folder/x.bmp")));
    EXPECT_FALSE(saveBmp(QImage(), path("null.bmp")));
}

// CMYK TIFF files as ImageMagick writes them: 16 bits a sample (which Qt's
// reader refuses), either byte order, compressed or not, 8 bits, turned; an
// orange of C 0 M 50% Y 100% K 0 shows as (255, 127, 0); cut short, none.
TEST_F(PictureFiles, CmykTiffsShowTheirColours)
{
    // Four inks at 16 bits make 64 bits a pixel, at 8 bits 32. RightTop only marks the file as
    // turned; its samples stay 40 x 30, and the loader has to swap the sides to 30 x 40.
    const struct {
        const char* name;
        QStringList options;
        int bitsPerPixel;
        QSize size;
    } cases[] = {
        { "plain.tif", {}, 64, { 40, 30 } },
        { "big_endian.tif", { "-endian", "MSB" }, 64, { 40, 30 } },
        { "lzw.tif", { "-compress", "LZW" }, 64, { 40, 30 } },
        { "zip.tif", { "-compress", "Zip" }, 64, { 40, 30 } },
        { "eight.tif", { "-depth", "8" }, 32, { 40, 30 } },
        { "turned.tif", { "-orient", "RightTop" }, 64, { 30, 40 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(magick("convert",
            QStringList { "-size", "40x30", "xc:#FF8000", "-colorspace", "CMYK" } + c.options
                + QStringList { file })
                        .isEmpty());
        std::optional<Picture> p = loadPicture(file);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(QSize(p->width(), p->height()), c.size);
        EXPECT_EQ(p->bitsPerPixel(), c.bitsPerPixel);
        const QRgb shown = p->image().pixel(3, 3);
        // The three channels share one allowance of 3 for rounding. Blue should be 0, so its value
        // is its own error.
        EXPECT_LE(std::abs(qRed(shown) - 255) + std::abs(qGreen(shown) - 127) + qBlue(shown), 3)
            << std::hex << shown;
        std::optional<Picture> cell = loadPicture(file, QSize(8, 8));
        ASSERT_TRUE(cell.has_value());
        // Only the box is checked for the reduced picture, while the size reported must remain
        // that of the upright file.
        EXPECT_LE(std::max(cell->image().width(), cell->image().height()), 8);
        EXPECT_EQ(QSize(cell->width(), cell->height()), c.size);
    }
    const QByteArray whole = readFile(path("plain.tif"));
    // Unlike the cut files in BadFilesCannotBeLoaded, which may still give a picture, these must
    // give none, even with only the last 200 bytes gone.
    for (const qsizetype keep : { qsizetype(16), whole.size() / 2, whole.size() - 200 }) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(writeFile(path("cut.tif"), whole.left(keep)));
        EXPECT_FALSE(loadPicture(path("cut.tif")).has_value());
    }
}

// The information line's depth of a TIFF is what the file stores, though Qt's
// reader delivers 8 bits a channel.
TEST_F(PictureFiles, TiffDepthIsWhatTheFileStores)
{
    // The depth is channels times bits: 3 * 16 = 48 for the first file, 1 * 8 for grey, and 4 * 8
    // = 32 once there is an alpha channel.
    const struct {
        const char* name;
        QStringList options;
        int bitsPerPixel;
    } cases[] = {
        { "rgb16.tif", { "-depth", "16" }, 48 },
        { "rgb8.tif", { "-depth", "8" }, 24 },
        { "grey8.tif", { "-colorspace", "Gray", "-depth", "8" }, 8 },
        { "rgba8.tif", { "-alpha", "set", "-depth", "8" }, 32 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(magick("convert",
            QStringList { "-size", "20x10", "gradient:red-blue" } + c.options
                + QStringList { file })
                        .isEmpty());
        std::optional<Picture> p = loadPicture(file);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(QSize(p->width(), p->height()), QSize(20, 10));
    }
}

TEST_F(PictureFiles, BadFilesCannotBeLoaded)
{
    QByteArray bmp, jpg, gif, ico, png;
    const QImage img = pattern(64, 48);
    ASSERT_TRUE(img.save(path("ok.bmp"), "BMP"));
    ASSERT_TRUE(img.save(path("ok.jpg"), "JPEG"));
    ASSERT_TRUE(img.save(path("ok.png"), "PNG"));
    ASSERT_TRUE(img.convertToFormat(QImage::Format_ARGB32).save(path("ok.ico"), "ICO"));
    ASSERT_TRUE(magick("convert", { path("ok.png"), path("ok.gif") }).isEmpty());

    // A BMP header claiming 100000 x 100000 pixels at 24 bits, with no pixels.
    QByteArray huge = readFile(path("ok.bmp")).left(54);
    // Width and height stand at offsets 18 and 22, lowest byte first: 100000 is 0x186A0, written
    // A0 86 01 00. The pixels would take 30 000 000 000 bytes, more than 32 bits can count, so a
    // size worked out in 32 bits would wrap to something smaller.
    for (int at : { 18, 22 }) {
        const std::uint32_t v = 100000;
        for (int b = 0; b < 4; ++b)
            huge[at + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    ASSERT_TRUE(writeFile(path("huge.bmp"), huge));
    // A JPEG whose frame header claims 60000 x 60000 pixels.
    QByteArray hugeJpeg = readFile(path("ok.jpg"));
    const qsizetype sof = hugeJpeg.indexOf(QByteArray::fromHex("FFC0"));
    // Without the marker indexOf gives -1, and the patch below would land near the start of the
    // file.
    ASSERT_GT(sof, 0);
    // Past the marker (2 bytes), the length (2) and the precision (1) come height and width, two
    // bytes each, highest first; EA60 is 60000.
    hugeJpeg.replace(sof + 5, 4, QByteArray::fromHex("EA60EA60"));
    ASSERT_TRUE(writeFile(path("huge.jpg"), hugeJpeg));
    // 30000 x 30000: asked for at screen size the decoder would make it at 1/8.
    hugeJpeg.replace(sof + 5, 4, QByteArray::fromHex("75307530"));
    // At 1/8 this would be 3750 x 3750, which fits in memory easily. It must be refused all the
    // same, so the limit has to look at the size claimed and not at the size decoded.
    ASSERT_TRUE(writeFile(path("huge30k.jpg"), hugeJpeg));
    ASSERT_TRUE(writeFile(path("empty.jpg"), ""));
    ASSERT_TRUE(writeFile(path("garbage.jpg"), QByteArray(5000, '\x5A')));
    ASSERT_TRUE(writeFile(path("header-only.jpg"), readFile(path("ok.jpg")).left(20)));
    ASSERT_TRUE(writeFile(path("locked.bmp"), readFile(path("ok.bmp"))));
    chmod(QFile::encodeName(path("locked.bmp")).constData(), 0);
    // Opening a pipe for reading waits until someone opens it for writing, which nobody does here.
    // A loader that simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0644), 0);

    // /dev/zero never ends, so reading it to the end would not return; the folder is a path that
    // exists but holds no bytes to read.
    const QString cannot[]
        = { path("missing.bmp"), path("huge.bmp"), path("huge.jpg"), path("huge30k.jpg"),
              path("empty.jpg"), path("garbage.jpg"), path("header-only.jpg"), path("pipe.jpg"),
              path("locked.bmp"), m_dir.path(), QStringLiteral("/dev/zero"), QString() };
    const int bitmaps = liveBitmaps();
    // Root can read a file whatever its mode. setfsuid changes only the identity used for file
    // access, and only for the calling thread, so root can take it back after each file.
    const bool root = geteuid() == 0;
    for (const QString& file : cannot) {
        SCOPED_TRACE(file.toStdString());
        if (root)
            setfsuid(65534); // as a user, to whom a file of mode 000 is closed
        // EXPECT and not ASSERT: leaving the function here would skip the way back to root and let
        // later tests run as the other user.
        EXPECT_FALSE(loadPicture(file).has_value());
        EXPECT_FALSE(loadPicture(file, QSize(120, 120)).has_value());
        EXPECT_FALSE(loadPicture(file, QSize(1024, 768)).has_value());
        if (root)
            setfsuid(0);
    }
    // Only the ordinary files are tried as bytes; a refusal that depends on the path, as for the
    // pipe or the locked file, has no counterpart there.
    for (const char* name :
        { "huge.bmp", "huge.jpg", "huge30k.jpg", "empty.jpg", "garbage.jpg", "header-only.jpg" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decodePicture(readFile(path(name))).has_value());
        EXPECT_FALSE(decodePicture(readFile(path(name)), QSize(120, 120)).has_value());
    }
    EXPECT_EQ(liveBitmaps(), bitmaps);

    // Truncated files: whatever the decoder makes of them, a defined result.
    for (const char* name : { "ok.bmp", "ok.jpg", "ok.gif", "ok.ico", "ok.png" }) {
        SCOPED_TRACE(name);
        const QByteArray whole = readFile(path(name));
        for (double part : { 0.1, 0.5, 0.9 }) {
            const QString cut = path(QStringLiteral("cut-") + name);
            ASSERT_TRUE(writeFile(cut, whole.left(static_cast<qsizetype>(whole.size() * part))));
            // Either outcome is allowed, but a picture made from a shortened file must keep the
            // size its header gives.
            if (auto p = loadPicture(cut)) {
                EXPECT_EQ(p->width(), 64);
                EXPECT_EQ(p->height(), 48);
            }
            QByteArray flipped = whole;
            // The first third stays intact so that decoders get past the header into the damaged
            // data. From there each seventh byte is changed; XOR with a value other than 0 cannot
            // leave a byte as it was.
            for (qsizetype i = flipped.size() / 3; i < flipped.size(); i += 7)
                flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
            ASSERT_TRUE(writeFile(cut, flipped));
            if (auto p = loadPicture(cut)) {
                EXPECT_FALSE(p->image().isNull());
            }
        }
    }
    EXPECT_EQ(liveBitmaps(), bitmaps);
}

// The thumbnail pass decodes on worker threads while the UI thread draws.
TEST_F(PictureFiles, LoadsFromManyThreadsAtOnce)
{
    ASSERT_TRUE(pattern(40, 30).save(path("t.jpg"), "JPEG"));
    const int bitmaps = liveBitmaps();
    // The workers only count, and the test compares once at the end: 8 threads * 25 loads = 200. A
    // 40 x 30 picture in a 20 x 20 box is 20 x 15, hence the width of 20 that each load must show.
    std::atomic<int> loaded { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (auto p = loadPicture(path("t.jpg"), QSize(20, 20));
                    p && p->image().width() == 20)
                    ++loaded;
        });
    // The threads use the counter and the fixture by reference, so they must have ended before the
    // count is read and before the test returns.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(loaded, 200);
    EXPECT_EQ(liveBitmaps(), bitmaps);
}
