// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <jpeglib.h>

#include "platform/files/file_names.h"

namespace karumia::testing {

// Success means the file opened and took every byte. Empty bytes count as success too and leave a
// file of length zero, which zero.jpg in makeBadFolder relies on.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Builds the GIF by hand in file order: header, two-colour table, one image covering the screen,
// LZW data, trailer. Sides are stored in 16 bits, so neither may pass 65535.
bool writeSolidGif(const QString& path, QSize size, QColor colour)
{
    QByteArray g("GIF89a");
    auto le16 = [&](int v) {
        g.append(char(v & 0xFF));
        g.append(char((v >> 8) & 0xFF));
    };
    le16(size.width());
    le16(size.height());
    g.append(char(0x80)); // a global table of two colours
    g.append('\0');
    g.append('\0');
    g.append(char(colour.red())).append(char(colour.green())).append(char(colour.blue()));
    // Black fills the table's second entry; the pixels all use index 0, the wanted colour.
    g.append('\0').append('\0').append('\0');
    g.append(',');
    le16(0);
    le16(0);
    le16(size.width());
    le16(size.height());
    g.append('\0');
    // LZW with 2-bit codes: a clear code before every two pixels keeps the codes 3 bits wide.
    g.append(char(2));
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    // Codes are packed from the lowest bit up, and whole bytes leave as soon as they are full. Two
    // pixels give the codes 4, 0, 0, 5, which become the bytes 04 0A.
    auto code = [&](int c) {
        acc |= quint32(c) << bits;
        bits += 3;
        while (bits >= 8) {
            data.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    const int pixels = size.width() * size.height();
    // Code 4 clears the table and code 0 is a pixel. With an odd number of pixels the last round
    // writes only one.
    for (int i = 0; i < pixels; i += 2) {
        code(4);
        code(0);
        if (i + 1 < pixels)
            code(0);
    }
    // Code 5 ends the data. The bits left in acc must still be flushed, or the end code could be
    // cut off.
    code(5);
    if (bits > 0)
        data.append(char(acc & 0xFF));
    // A block's length is one byte, so 300 bytes go out as blocks of 255 and 45. The zero length
    // after the loop ends the chain.
    for (int i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        g.append(char(block.size()));
        g.append(block);
    }
    g.append('\0');
    g.append(';');
    return writeBytes(path, g);
}

// The extension picks the encoder, and a name that matches none becomes a JPEG. GIF takes its own
// path because Qt reads that format but does not write it.
bool writePicture(const QString& path, QSize size, QColor colour)
{
    if (path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
        return writeSolidGif(path, size, colour);
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const bool ico = path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive);
    if (ico)
        image = image.convertToFormat(QImage::Format_ARGB32);
    const char* format = ico                   ? "ICO"
        : path.endsWith(QLatin1String(".png")) ? "PNG"
        : path.endsWith(QLatin1String(".bmp")) ? "BMP"
                                               : "JPEG";
    return image.save(path, format, 95);
}

namespace {

// The bytes FF and FE never occur in UTF-8, so this name is not valid text. Creating and removing
// the file must both use these exact bytes.
const QByteArray rawBadName("bad\xff\xfe.jpg");

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// A PNG whose header claims 100000 x 100000 pixels and holds no picture data.
QByteArray hugeHeaderPng()
{
    QImage small(1, 1, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray png = encoded(small, "PNG");
    // IHDR data starts at 16: width and height, big-endian; then its CRC at 29.
    auto be32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    be32(16, 100000);
    be32(20, 100000);
    // The CRC covers the chunk's type and data, bytes 12 to 28, and is computed after both sizes
    // are patched. With the old CRC a decoder could reject the file for its checksum before the
    // size matters.
    quint32 crc = 0xFFFFFFFF;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    be32(29, ~crc);
    return png;
}

} // namespace

// Fills an existing folder and returns bare names, not paths, in the order the files are made.
QStringList makeBadFolder(const QString& folder)
{
    const QString dir = folder + QLatin1Char('/');
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(QColor(20, 120, 200));
    const QByteArray jpeg = encoded(photo, "JPEG");
    QStringList names;
    auto put = [&](const QString& name, const QByteArray& bytes) {
        writeBytes(dir + name, bytes);
        names << name;
    };
    put(QStringLiteral("truncated.jpg"), jpeg.left(jpeg.size() / 3));
    // The first 200 bytes stay intact, so the file still begins as a JPEG; after that every
    // seventh byte is replaced.
    QByteArray corrupt = jpeg;
    for (int i = 200; i < corrupt.size(); i += 7)
        corrupt[i] = char(0xA5 ^ i);
    put(QStringLiteral("corrupt.jpg"), corrupt);
    put(QStringLiteral("zero.jpg"), QByteArray());
    put(QStringLiteral("png-named.jpg"), encoded(photo, "PNG"));
    put(QStringLiteral("text-named.bmp"), QByteArray("just some words, no picture\n"));
    put(QStringLiteral("huge-header.png"), hugeHeaderPng());
    put(QStringLiteral("写真 'single' \"double\".jpg"), jpeg);
    ::mkfifo(platform::encodeFileName(dir + QStringLiteral("x.jpg")).constData(), 0600);
    // This one is a FIFO, not a regular file: a plain blocking open for reading would wait until a
    // writer appears.
    names << QStringLiteral("x.jpg");
    // A picture of its own, so that a test sees this very file was opened.
    QImage green(80, 40, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));
    const QByteArray greenJpeg = encoded(green, "JPEG");
    // The path is joined as bytes and opened with the system call, since writeBytes takes a
    // QString. The list then gets the decoded form of the name.
    const QByteArray rawName = platform::encodeFileName(dir) + rawBadName;
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        (void)!::write(fd, greenJpeg.constData(), size_t(greenJpeg.size()));
        ::close(fd);
    }
    names << platform::decodeFileName(rawBadName);
    writePicture(dir + QStringLiteral("good.bmp"), QSize(400, 200), Qt::red);
    names << QStringLiteral("good.bmp");
    return names;
}

QByteArray jpegBytes(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A positive restartMcus puts a restart marker after that many MCUs; otherwise there is one per
// MCU row. At 4:2:0 an MCU is 16 pixels wide, so a 640-pixel row holds 40.
QByteArray cameraJpegBytes(const QImage& image, int restartMcus, JpegLayout layout)
{
    const bool grey = layout == JpegLayout::Grey;
    const QImage pixels
        = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler exits the process on a fatal error, such as an image with no pixels, so
    // no error return is needed here.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(pixels.width());
    cinfo.image_height = JDIMENSION(pixels.height());
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set first, and must come before the quality, sampling and
    // restart settings, which it would reset. Its default for colour is 4:2:0.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    if (layout == JpegLayout::Colour444) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    if (layout == JpegLayout::Progressive420)
        jpeg_simple_progression(&cinfo);
    if (restartMcus > 0)
        cinfo.restart_interval = unsigned(restartMcus);
    else
        cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and size are final only after jpeg_finish_compress. The library allocated the
    // buffer but jpeg_destroy_compress leaves it, so it is copied and then freed here.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

QByteArray withExifThumbnail(
    const QByteArray& jpeg, const QByteArray& thumbnailJpeg, int orientation)
{
    // Little-endian TIFF: IFD0 with the orientation, IFD1 pointing at the thumbnail.
    QByteArray tiff("II*\0", 4);
    auto le16 = [&](int v) { tiff.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto le32 = [&](quint32 v) {
        le16(int(v & 0xFFFF));
        le16(int(v >> 16));
    };
    // Each entry is 12 bytes with a count of one. A 16-bit value (type 3) sits in the first half
    // of the four-byte field, and zeros fill the rest.
    auto entry = [&](int tag, int type, quint32 value) {
        le16(tag);
        le16(type);
        le32(1);
        if (type == 3) {
            le16(int(value));
            le16(0);
        } else {
            le32(value);
        }
    };
    le32(8);
    le16(1);
    entry(0x0112, 3, quint32(orientation));
    // Offsets count from the start of the TIFF header: 8 for the header, then count, one entry and
    // next pointer put IFD1 at 26. Three entries there put the thumbnail at 68. Adding an entry
    // means changing these sums.
    const quint32 ifd1 = 8 + 2 + 12 + 4;
    le32(ifd1);
    le16(3);
    entry(0x0103, 3, 6);
    const quint32 data = ifd1 + 2 + 3 * 12 + 4;
    entry(0x0201, 4, data);
    entry(0x0202, 4, quint32(thumbnailJpeg.size()));
    le32(0);
    tiff.append(thumbnailJpeg);
    QByteArray app1("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker, and must fit in 16 bits, which
    // leaves 65459 bytes for the thumbnail. One of 3000 bytes gives 3076, written 0C 04.
    const int length = 2 + 6 + int(tiff.size());
    app1.append(char(length >> 8)).append(char(length & 0xFF));
    app1.append(QByteArray("Exif\0\0", 6)).append(tiff);
    // The segment goes right after the two-byte start marker, so jpeg must begin with one.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

void removeBadNames(const QString& folder)
{
    ::unlink((platform::encodeFileName(folder + QLatin1Char('/')) + rawBadName).constData());
}

// The disc's centre and radius are fractions of the sides, so the scene keeps its layout at any
// size. On an oblong image the disc is an ellipse: radius 0.173 at 1024 x 768 reaches about 177
// pixels across and 133 down.
QImage photoScene(QSize size, QPointF disc, double discRadius)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width(), v = double(y) / size.height();
            const bool inDisc = (u - disc.x()) * (u - disc.x()) + (v - disc.y()) * (v - disc.y())
                < discRadius * discRadius;
            // The bar lies in the upper right only, so a mirrored or turned picture differs from
            // the original.
            const bool bar = v > 0.05 && v < 0.2 && u > 0.5;
            image.setPixel(x, y,
                inDisc    ? qRgb(30, 40, 60)
                    : bar ? qRgb(240, 220, 40)
                          : qRgb(int(60 + 180 * u), int(120 + 60 * v), int(200 - 120 * u)));
        }
    return image;
}

// Averages over the three colour channels, from 0 for equal to 255; alpha is ignored. One channel
// off by 30 in one pixel of a 2 x 2 image gives 2.5. The size comes from a, so b must be at least
// as large.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace karumia::testing
