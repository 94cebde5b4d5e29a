// SPDX-License-Identifier: MIT
#include "platform/picture/picture.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>

#include "platform/files/atomic_replace.h"
#include "platform/files/file_names.h"
#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/jpeg/jpeg_scans.h"
#include "platform/picture/picture_formats.h"
#include "platform/picture/picture_in_process.h"
#include "platform/picture/picture_raw.h"
#include "platform/picture/picture_tiff.h"
#include "platform/sandbox/decoder_pool.h"

namespace karumia::platform {

namespace {

// Qt refuses images above this many megabytes before allocating them, so a
// header claiming a gigantic picture is "cannot be loaded", not a crash.
constexpr int kAllocationLimitMb = 256;

void keepAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt 6 starts at 128 MB, which would refuse a valid 8000 x 7900 photograph
        // (253 MB of pixels); 0 would be no limit at all.
        const int current = QImageReader::allocationLimit();
        if (current == 0 || current < kAllocationLimitMb)
            QImageReader::setAllocationLimit(kAllocationLimitMb);
    });
}

std::uint16_t le16(const QByteArray& b, int at)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t le32(const QByteArray& b, int at)
{
    return le16(b, at) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

// The depth the file stores its pixels in, where its header says so.
int storedDepth(const QByteArray& format, const QByteArray& head, const QImage& image)
{
    if (format == "bmp" && head.size() >= 30 && head.startsWith("BM")) {
        const std::uint32_t headerSize = le32(head, 14);
        return headerSize == 12 ? le16(head, 24) : le16(head, 28); // BITMAPCOREHEADER or later
    }
    if (format == "png" && head.size() >= 26 && head.mid(12, 4) == "IHDR") {
        const int bitDepth = static_cast<unsigned char>(head[24]);
        switch (static_cast<unsigned char>(head[25])) {
        case 0:
            return bitDepth; // grey
        case 2:
            return bitDepth * 3; // RGB
        case 3:
            return bitDepth; // palette
        case 4:
            return bitDepth * 2; // grey and alpha
        case 6:
            return bitDepth * 4; // RGBA
        default:
            break;
        }
    }
    if (format == "gif")
        return 8;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return 8;
    case QImage::Format_Grayscale16:
        return 16;
    default:
        return image.hasAlphaChannel() ? 32 : 24;
    }
}

} // namespace

Picture::Picture(Picture&& other) noexcept
    : m_type(other.m_type)
    , m_width(other.m_width)
    , m_height(other.m_height)
    , m_bitsPerPixel(other.m_bitsPerPixel)
    , m_format(std::move(other.m_format))
    , m_image(std::move(other.m_image))
    , m_handle(other.m_handle)
    , m_released(other.m_released)
{
    other.m_handle = 0;
}

Picture& Picture::operator=(Picture&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            DeleteObject(m_handle);
        m_type = other.m_type;
        m_width = other.m_width;
        m_height = other.m_height;
        m_bitsPerPixel = other.m_bitsPerPixel;
        m_format = std::move(other.m_format);
        m_image = std::move(other.m_image);
        m_handle = other.m_handle;
        m_released = other.m_released;
        other.m_handle = 0;
    }
    return *this;
}

Picture::~Picture()
{
    if (m_handle)
        DeleteObject(m_handle);
}

HGDIOBJ Picture::handle() const
{
    if (m_handle != 0 || m_released || m_image.isNull())
        return m_handle;
    if (m_type == PictureType::Icon) {
        m_handle = CreateIconFromImage(m_image);
    } else if (m_image.hasAlphaChannel()) {
        // The bitmap shows the picture over white, as a page shows it.
        QImage flat(m_image.size(), QImage::Format_RGB32);
        if (flat.isNull())
            return 0;
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, m_image);
        m_handle = CreateBitmapFromImage(flat, m_bitsPerPixel);
    } else {
        m_handle = CreateBitmapFromImage(m_image, m_bitsPerPixel);
    }
    return m_handle;
}

HGDIOBJ Picture::release()
{
    const HGDIOBJ made = handle();
    m_handle = 0;
    m_released = true; // the picture holds no handle any more
    return made;
}

QStringList readablePicturePatterns()
{
    // Qt's readers as installed, and the kinds decoded here from memory.
    QStringList suffixes = { "bmp", "jpg", "jpeg", "gif", "ico", "png", "webp", "tif", "tiff",
        "heic", "heif", "avif", "jxl" };
    suffixes += cameraRawSuffixes();
    QStringList others;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(format).toLower();
        if (!suffixes.contains(suffix) && !others.contains(suffix))
            others << suffix;
    }
    others.sort();
    QStringList patterns;
    for (const QString& suffix : suffixes + others)
        patterns << QStringLiteral("*.") + suffix;
    return patterns;
}

bool overAllocationLimit(QSize stored)
{
    keepAllocationLimit();
    const std::int64_t limitBytes = std::int64_t(QImageReader::allocationLimit()) * 1024 * 1024;
    return stored.isValid() && limitBytes > 0
        && std::int64_t(stored.width()) * stored.height() * 4 > limitBytes;
}

namespace {
std::optional<Picture> loadOtherPicture(
    const QByteArray& format, const QByteArray& bytes, const DecodeSizeRule& rule);

// What a Qt reader holds for each pixel of the whole picture besides the
// pixels it delivers, as measured on pictures at the pixel limit: the TIFF
// reader's own RGBA rows and its conversions of them; a whole frame and the
// canvas behind it for GIF; the decoded picture for the rest.
std::int64_t decodeBytesPerPixel(const QByteArray& format)
{
    if (format == "tiff")
        return 18;
    if (format == "gif")
        return 8;
    return 4;
}
} // namespace

std::optional<Picture> loadPicture(const QString& path, QSize maxSize)
{
    if (maxSize.isEmpty())
        return loadPicture(path, DecodeSizeRule());
    return loadPicture(path, [maxSize](const QByteArray&, QSize) { return maxSize; });
}

std::optional<Picture> loadPicture(const QString& path, const DecodeSizeRule& rule)
{
    RegularFile file;
    if (!file.open(path))
        return std::nullopt;
    if (file.size() == 0) {
        qCDebug(lcGdi) << "empty file:" << path;
        return std::nullopt;
    }
    std::unique_ptr<QIODevice> device = file.takeDevice();
    if (!device)
        return std::nullopt;
    return decodePictureFrom(*device, rule, path);
}

std::optional<Picture> decodePicture(const QByteArray& bytes, QSize maxSize)
{
    if (maxSize.isEmpty())
        return decodePicture(bytes, DecodeSizeRule());
    return decodePicture(bytes, [maxSize](const QByteArray&, QSize) { return maxSize; });
}

std::optional<Picture> decodePicture(const QByteArray& bytes, const DecodeSizeRule& rule)
{
    if (bytes.isEmpty())
        return std::nullopt;
    if (std::optional<std::optional<Picture>> decoded = sandbox::decodeInDecoder(bytes, rule))
        return std::move(*decoded);
    return decodePictureInProcess(bytes, rule);
}

std::optional<Picture> decodePictureFrom(
    QIODevice& device, const DecodeSizeRule& rule, const QString& path)
{
    if (std::optional<std::optional<Picture>> decoded
        = sandbox::decodeInDecoder(device, rule, path))
        return std::move(*decoded);
    return decodePictureFromInProcess(device, rule, path);
}

std::optional<Picture> decodePictureInProcess(const QByteArray& bytes, const DecodeSizeRule& rule)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes); // shares the bytes, no copy
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodePictureFromInProcess(buffer, rule, QStringLiteral("(bytes in memory)"));
}

std::int64_t decodeHoldBytes(const QByteArray& format, QSize full, QSize delivered)
{
    // A size the header does not give counts nothing; the pixel limit bounds the rest.
    const auto pixelsOf = [](QSize size) {
        return size.isValid() ? std::min<std::int64_t>(
                   std::int64_t(size.width()) * size.height(), std::int64_t(1) << 32)
                              : 0;
    };
    return pixelsOf(delivered) * 8
        + (format == "jpeg" ? 0 : pixelsOf(full) * decodeBytesPerPixel(format));
}

namespace {
PixelAllocator& pixelAllocator()
{
    thread_local PixelAllocator allocate;
    return allocate;
}
} // namespace

void setPixelAllocator(PixelAllocator allocate)
{
    pixelAllocator() = std::move(allocate);
}

std::optional<Picture> decodePictureFromInProcess(
    QIODevice& device, const DecodeSizeRule& rule, const QString& path)
{
    keepAllocationLimit();
    const std::int64_t fileSize = device.size();
    const QByteArray head = device.peek(64);
    QByteArray other = otherPictureFormat(head);
    if (other.isEmpty() && isCameraRaw(device, path))
        other = "raw";
    if (!other.isEmpty()) {
        if (fileSize > kMaxInMemoryBytes) {
            qCDebug(lcGdi) << "too large to read:" << path << fileSize;
            return std::nullopt;
        }
        return loadOtherPicture(other, device.readAll(), rule);
    }
    // Counted before the decoder sees the file: it would spend its time on
    // every scan before giving back a single pixel.
    if (head.startsWith("\xFF\xD8")) {
        const int scans = countJpegScans(device);
        if (scans > kMaxJpegScans) {
            qCDebug(lcGdi) << "too many scans:" << path << scans;
            return std::nullopt;
        }
        if (!device.seek(0))
            return std::nullopt;
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty()) {
        qCDebug(lcGdi) << "not a picture:" << path;
        return std::nullopt;
    }
    // Width and height are those of the upright picture.
    const QSize stored = reader.size();
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // The limit holds for the picture as stored, also when it is asked for smaller:
    // a reduced decode would otherwise let any size through.
    if (overAllocationLimit(stored)) {
        qCDebug(lcGdi) << "too large to decode:" << path << stored;
        return std::nullopt;
    }
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize maxSize = rule && stored.isValid() ? rule(format, upright) : QSize();
    if (!maxSize.isEmpty() && stored.isValid()) {
        const QSize fit = turned ? maxSize.transposed() : maxSize;
        if (stored.width() > fit.width() || stored.height() > fit.height())
            reader.setScaledSize(stored.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    // Qt's JPEG reader decodes at the size asked for; the others decode the
    // whole picture and scale it after. Its colours are converted in a copy.
    const QSize delivered = reader.scaledSize().isValid() ? reader.scaledSize() : stored;
    const DecodeMemory::Hold hold
        = DecodeMemory::shared().reserve(decodeHoldBytes(format, stored, delivered));
    QImage image;
    // Only where the reader's output is its decode itself: the full picture, or
    // an exact DCT scale of it (any other size is scaled into a new image).
    const auto exactScale = [&] {
        for (const int k : { 1, 2, 4, 8 })
            if (delivered == QSize((stored.width() + k - 1) / k, (stored.height() + k - 1) / k))
                return true;
        return false;
    };
    if (format == "jpeg" && !turned && delivered.isValid() && !delivered.isEmpty()
        && pixelAllocator() && exactScale())
        image = pixelAllocator()(delivered, QImage::Format_RGB32);
    if (!reader.read(&image))
        image = QImage();
    if (image.isNull() && format == "tiff" && fileSize <= kMaxInMemoryBytes && device.seek(0)) {
        // What Qt's TIFF reader refuses and users meet: CMYK of 16 bits a sample.
        if (std::optional<DecodedPicture> cmyk = decodeCmykTiff(device.readAll(),
                [&](QSize upright) { return rule ? rule(format, upright) : QSize(); }))
            return makePicture(format, cmyk->image, cmyk->size, cmyk->bitsPerPixel);
    }
    if (image.isNull()) {
        qCDebug(lcGdi) << "cannot load" << path << reader.errorString();
        return std::nullopt;
    }

    // Qt's TIFF reader delivers 8 bits a channel whatever the file stores.
    const int tiffDepth = format == "tiff" ? tiffStoredDepth(device) : 0;
    const int depth = tiffDepth > 0 ? tiffDepth : storedDepth(format, head, image);
    // Colours as the file's profile means them, converted after any scaling so a
    // cell converts only its own few pixels. Qt's readers drop a profile they
    // cannot parse; it is read again from the file's headers for lcms2.
    if (format != "ico" && format != "cur") {
        QByteArray iccProfile = image.colorSpace().iccProfile();
        if (!image.colorSpace().isValid())
            iccProfile = embeddedIccProfile(device, format);
        convertToSrgb(image, iccProfile);
    }
    QSize size = image.size();
    if (stored.isValid())
        size = turned ? stored.transposed() : stored;
    return makePicture(format, image, size, depth);
}

namespace {

std::optional<Picture> loadOtherPicture(
    const QByteArray& format, const QByteArray& bytes, const DecodeSizeRule& rule)
{
    const DecodeSizeFor sizeFor
        = [&](QSize upright) { return rule ? rule(format, upright) : QSize(); };
    std::optional<DecodedPicture> decoded;
    if (format == "heif" || format == "avif")
        decoded = decodeHeif(bytes, sizeFor);
    else if (format == "jxl")
        decoded = decodeJxl(bytes, sizeFor);
    else if (format == "raw")
        decoded = decodeRaw(bytes, sizeFor);
    if (!decoded || decoded->image.isNull())
        return std::nullopt;
    convertToSrgb(decoded->image, decoded->iccProfile);
    return makePicture(format, decoded->image, decoded->size, decoded->bitsPerPixel);
}

} // namespace

std::optional<Picture> makePicture(
    const QByteArray& format, const QImage& image, QSize size, int bitsPerPixel)
{
    Picture picture;
    picture.m_bitsPerPixel = bitsPerPixel;
    picture.m_format = format;
    picture.m_width = size.width();
    picture.m_height = size.height();
    if (format == "ico" || format == "cur") {
        picture.m_type = PictureType::Icon;
        picture.m_image = image.convertToFormat(QImage::Format_ARGB32);
    } else {
        picture.m_image = image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    if (picture.m_image.isNull())
        return std::nullopt;
    return picture;
}

namespace {

// One row of 0x00RRGGBB pixels as a BMP stores it: blue, green, red, and for
// 32 bits a zero byte; four pixels at a time as three words where the byte
// order allows.
void packBmpRow(const std::uint32_t* src, std::uint8_t* dst, std::int64_t w, int bitsPerPixel)
{
    std::int64_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (bitsPerPixel == 32) {
            for (; x < w; ++x) {
                const std::uint32_t p = src[x] & 0x00FFFFFF;
                std::memcpy(dst + 4 * x, &p, 4);
            }
            return;
        }
        for (; x + 4 <= w; x += 4) {
            const std::uint32_t p0 = src[x], p1 = src[x + 1], p2 = src[x + 2], p3 = src[x + 3];
            const std::uint32_t words[3] = { (p0 & 0xFFFFFF) | (p1 << 24),
                ((p1 >> 8) & 0xFFFF) | (p2 << 16), ((p2 >> 16) & 0xFF) | (p3 << 8) };
            std::memcpy(dst + 3 * x, words, 12);
        }
    }
    const int bytes = bitsPerPixel / 8;
    for (; x < w; ++x) {
        const std::uint32_t p = src[x];
        std::uint8_t* out = dst + bytes * x;
        out[0] = static_cast<std::uint8_t>(p & 0xFF);
        out[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
        out[2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
        if (bytes == 4)
            out[3] = 0;
    }
}

// Not synced to disk: the file only carries a screen of the running show to
// the loader, and a sync costs more than the write.
bool replaceBmp(const QString& path, const std::function<bool(int fd)>& write)
{
    const QByteArray native = encodeFileName(path);
    if (native.isEmpty())
        return false;
    if (!replaceFile(native, write)) {
        qCDebug(lcGdi) << "cannot write" << path << ::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool saveBmp(const QImage& image, const QString& path, int bitsPerPixel)
{
    if (image.isNull() || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return false;
    const std::int64_t w = rgb.width(), h = rgb.height();
    const std::int64_t rowBytes = ((w * bitsPerPixel + 31) / 32) * 4;
    const std::int64_t imageBytes = rowBytes * h;
    const std::int64_t fileBytes = 14 + 40 + imageBytes;
    if (fileBytes > 0x7FFFFFFF)
        return false;

    std::uint8_t header[54] = {};
    auto put16 = [&](int at, std::uint32_t v) {
        header[at] = static_cast<std::uint8_t>(v & 0xFF);
        header[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    auto put32 = [&](int at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, static_cast<std::uint32_t>(fileBytes));
    put32(10, 54); // pixels follow the two headers
    put32(14, 40); // BITMAPINFOHEADER
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h)); // positive: bottom-up rows
    put16(26, 1);
    put16(28, static_cast<std::uint32_t>(bitsPerPixel));
    put32(30, 0); // BI_RGB
    put32(34, static_cast<std::uint32_t>(imageBytes));
    put32(38, 2835); // 72 dpi in pixels per metre
    put32(42, 2835);

    // Rows are packed into a piece that stays in the cache, and written a piece
    // at a time: few calls, and no buffer of the whole file.
    return replaceBmp(path, [&](int fd) {
        const std::int64_t rowsPerPiece = std::max<std::int64_t>(1, (256 << 10) / rowBytes);
        std::vector<std::uint8_t> piece(static_cast<std::size_t>(rowsPerPiece * rowBytes), 0);
        if (!writeAll(fd, reinterpret_cast<const char*>(header), sizeof header))
            return false;
        for (std::int64_t y = 0; y < h;) {
            const std::int64_t rows = std::min(rowsPerPiece, h - y);
            for (std::int64_t r = 0; r < rows; ++r, ++y) {
                const auto* src = reinterpret_cast<const std::uint32_t*>(
                    rgb.constScanLine(static_cast<int>(h - 1 - y)));
                packBmpRow(src, piece.data() + r * rowBytes, w, bitsPerPixel);
            }
            if (!writeAll(fd, reinterpret_cast<const char*>(piece.data()), rows * rowBytes))
                return false;
        }
        return true;
    });
}

} // namespace karumia::platform
