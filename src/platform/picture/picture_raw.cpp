// SPDX-License-Identifier: MIT
#include "platform/picture/picture_raw.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <libraw/libraw.h>

#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/jpeg/jpeg_scans.h"
#include "platform/picture/picture.h"

namespace karumia::platform {

namespace {

// A real half-size decode of a 60-megapixel file takes about a second; a
// hostile file that keeps LibRaw busy far longer is given up.
constexpr std::chrono::seconds kWorkBound { 10 };

using Clock = std::chrono::steady_clock;

int giveUpLate(void* data, enum LibRaw_progress, int, int)
{
    return Clock::now() > *static_cast<const Clock::time_point*>(data) ? 1 : 0;
}

bool tiffLayout(const QByteArray& head)
{
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

// The file's own orientation as LibRaw gives it (0, 3: half a turn, 5: a
// quarter anticlockwise, 6: a quarter clockwise) applied to a picture it did
// not turn itself (the embedded preview).
QImage upright(const QImage& image, int flip)
{
    QTransform turn;
    switch (flip) {
    case 3:
        turn.rotate(180);
        break;
    case 5:
        turn.rotate(270);
        break;
    case 6:
        turn.rotate(90);
        break;
    default:
        return image;
    }
    return image.transformed(turn);
}

// The size to deliver: the full picture, or the size asked for when smaller.
QSize deliveredSize(QSize full, const DecodeSizeFor& sizeFor)
{
    const QSize asked = sizeFor ? sizeFor(full) : QSize();
    if (asked.isEmpty() || (full.width() <= asked.width() && full.height() <= asked.height()))
        return full;
    return full.scaled(asked, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool sameShape(QSize a, QSize b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const double ra = double(a.width()) / a.height(), rb = double(b.width()) / b.height();
    return std::abs(ra - rb) <= 0.02 * rb;
}

// The embedded JPEG preview, when it shows the whole picture (its shape) at a
// size that serves: the size to deliver, or at least half the picture's (a
// half-size decode would be no sharper). stored and wanted are in the
// sensor's orientation. Keeps the bounds of every JPEG.
std::optional<QImage> previewPicture(
    const libraw_processed_image_t* thumb, QSize stored, QSize wanted, QByteArray* iccProfile)
{
    QByteArray bytes = QByteArray::fromRawData(
        reinterpret_cast<const char*>(thumb->data), qsizetype(thumb->data_size));
    if (countJpegScans(bytes) > kMaxJpegScans)
        return std::nullopt;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false); // the RAW's own orientation holds
    const QSize own = reader.size();
    if (!own.isValid() || overAllocationLimit(own) || !sameShape(own, stored))
        return std::nullopt;
    const bool coversWanted = own.width() >= wanted.width() || own.height() >= wanted.height();
    const bool halfOrMore
        = own.width() * 2 >= stored.width() || own.height() * 2 >= stored.height();
    if (!coversWanted && !halfOrMore)
        return std::nullopt;
    if (own.width() > wanted.width() || own.height() > wanted.height())
        reader.setScaledSize(own.scaled(wanted, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    *iccProfile = image.colorSpace().iccProfile();
    if (!image.colorSpace().isValid())
        *iccProfile = embeddedIccProfile(buffer, "jpeg");
    return image;
}

QImage fromProcessed(const libraw_processed_image_t* processed)
{
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->colors != 3 || processed->bits != 8)
        return {};
    const int w = processed->width, h = processed->height;
    if (w <= 0 || h <= 0 || std::size_t(w) * h * 3 > processed->data_size)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const unsigned char* from = processed->data;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x, from += 3)
            line[x] = qRgb(from[0], from[1], from[2]);
    }
    return image;
}

// LibRaw as this program opens it, with a look at what it read of the
// thumbnail before that is unpacked. LibRaw's own copy of a bitmap thumbnail
// trusts the directory's sizes (a damaged one made it write past its buffer,
// and free it twice); only a JPEG thumbnail is of use here, and its copy is
// bounded by the length checked below.
class CheckedRaw : public LibRaw {
public:
    CheckedRaw()
        : LibRaw(LIBRAW_OPTIONS_NONE)
    {
    }

    // A JPEG thumbnail whose bytes lie within the file of fileSize bytes.
    bool jpegThumbnailWithin(std::int64_t fileSize) const
    {
        const std::int64_t offset = libraw_internal_data.internal_data.toffset;
        const std::int64_t length = imgdata.thumbnail.tlength;
        return write_thumb == &CheckedRaw::jpeg_thumb && thumb_load_raw == nullptr && offset > 0
            && length > 0 && offset <= fileSize && length <= fileSize - offset;
    }
};

struct ProcessedDeleter {
    void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using Processed = std::unique_ptr<libraw_processed_image_t, ProcessedDeleter>;

} // namespace

QStringList cameraRawSuffixes()
{
    return { "dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2" };
}

namespace {

// A DNGVersion entry (tag 50706) in the first directory of a TIFF file,
// within the bytes given.
bool hasDngVersion(const QByteArray& start)
{
    const bool little = start.startsWith("II");
    auto at = [&](qsizetype i, int n) -> std::uint32_t {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) {
            const auto b = std::uint8_t(start[i + (little ? n - 1 - k : k)]);
            v = v << 8 | b;
        }
        return v;
    };
    if (start.size() < 8)
        return false;
    const std::uint32_t ifd = at(4, 4);
    if (ifd < 8 || qsizetype(ifd) + 2 > start.size())
        return false;
    const std::uint32_t entries = at(ifd, 2);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const qsizetype entry = qsizetype(ifd) + 2 + 12 * qsizetype(e);
        if (entry + 2 > start.size())
            return false;
        if (at(entry, 2) == 50706)
            return true;
    }
    return false;
}

// Every directory of a TIFF-layout file, and every value that does not fit
// inside its entry, within the file's bytes: LibRaw follows a directory's
// offsets without looking (a colour pattern whose values lay past the end
// made it read through a wild pointer). Cameras write no such file; a damaged
// one is refused before LibRaw sees it.
bool soundTiffDirectories(const QByteArray& bytes)
{
    const bool little = bytes.startsWith("II");
    const auto at = [&](std::int64_t i, int n) -> std::uint64_t {
        std::uint64_t v = 0;
        for (int k = 0; k < n; ++k)
            v = v << 8 | std::uint8_t(bytes[qsizetype(i) + (little ? n - 1 - k : k)]);
        return v;
    };
    const std::int64_t size = bytes.size();
    if (size < 8)
        return false;
    // Bytes of one value of each TIFF type; LibRaw takes any other type as one byte.
    static constexpr int kTypeBytes[14] = { 1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4 };
    std::vector<std::int64_t> pending { std::int64_t(at(4, 4)) };
    std::vector<std::int64_t> seen;
    while (!pending.empty()) {
        const std::int64_t ifd = pending.back();
        pending.pop_back();
        if (ifd == 0 || std::find(seen.begin(), seen.end(), ifd) != seen.end())
            continue;
        // LibRaw reads at most 512 entries a directory and far fewer directories.
        if (seen.size() >= 64 || ifd < 8 || ifd + 2 > size)
            return false;
        seen.push_back(ifd);
        const std::int64_t entries = std::int64_t(at(ifd, 2));
        if (entries > 512 || ifd + 2 + 12 * entries + 4 > size)
            return false;
        for (std::int64_t e = 0; e < entries; ++e) {
            const std::int64_t entry = ifd + 2 + 12 * e;
            const std::uint64_t tag = at(entry, 2), type = at(entry + 2, 2),
                                count = at(entry + 4, 4);
            const std::uint64_t valueBytes
                = count * std::uint64_t(kTypeBytes[type < 14 ? type : 0]);
            const std::uint64_t offset = at(entry + 8, 4);
            if (valueBytes > 4
                && (offset > std::uint64_t(size) || valueBytes > std::uint64_t(size) - offset))
                return false;
            // Sub-directories (SubIFDs, Exif, GPS, interoperability) are followed too.
            if ((tag == 330 || tag == 34665 || tag == 34853 || tag == 40965)
                && (type == 4 || type == 13)) {
                for (std::uint64_t k = 0; k < std::min<std::uint64_t>(count, 64); ++k)
                    pending.push_back(
                        std::int64_t(count == 1 ? offset : at(std::int64_t(offset + 4 * k), 4)));
            }
        }
        pending.push_back(std::int64_t(at(ifd + 2 + 12 * entries, 4)));
    }
    return true;
}

// The first directory of a TIFF-layout RAW lies within its first kilobytes.
constexpr qint64 kTiffHeadBytes = 64 * 1024;

} // namespace

bool isCameraRaw(QIODevice& device, const QString& fileName)
{
    const QByteArray head = device.peek(32);
    if (head.size() >= 12 && tiffLayout(head) && head.mid(8, 2) == "CR")
        return true; // CR2
    if (head.startsWith("IIRO") || head.startsWith("IIRS") || head.startsWith("MMOR")
        || head.startsWith(QByteArray("IIU\0", 4)) || head.startsWith("FUJIFILMCCD-RAW"))
        return true; // ORF, RW2, RAF
    if (head.size() >= 12 && head.mid(4, 8) == "ftypcrx ")
        return true; // CR3
    if (!tiffLayout(head))
        return false;
    return cameraRawSuffixes().contains(QFileInfo(fileName).suffix().toLower())
        || hasDngVersion(device.peek(kTiffHeadBytes));
}

std::optional<DecodedPicture> decodeRaw(const QByteArray& bytes, const DecodeSizeFor& sizeFor)
{
    // LibRaw's state is large: on the heap, not a worker's stack.
    auto raw = std::make_unique<CheckedRaw>();
    libraw_output_params_t& params = raw->imgdata.params;
    params.half_size = 1;
    params.use_camera_wb = 1; // the white balance the photographer shot with
    params.output_color = 1; // sRGB primaries
    params.gamm[0] = 1 / 2.4; // and sRGB's own curve
    params.gamm[1] = 12.92;
    params.no_auto_bright = 1; // the exposure as shot
    params.output_bps = 8;
    params.max_raw_memory_mb = unsigned(std::max(QImageReader::allocationLimit(), 64));
    Clock::time_point deadline = Clock::now() + kWorkBound;
    raw->set_progress_handler(giveUpLate, &deadline);
    raw->set_dataerror_handler(
        [](void*, const char*, int offset) {
            qCDebug(lcGdi) << "RAW data ends or is damaged at" << offset;
        },
        nullptr);

    const QByteArray head = bytes.left(4);
    if (tiffLayout(head) && !soundTiffDirectories(bytes)) {
        qCDebug(lcGdi) << "RAW refused: a directory or a value lies past the file's end";
        return std::nullopt;
    }
    // Opening reads the metadata only: the sizes are known before any decode.
    if (raw->open_buffer(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()))
        != LIBRAW_SUCCESS)
        return std::nullopt;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    const QSize stored(sizes.width, sizes.height);
    if (stored.isEmpty() || overAllocationLimit(QSize(sizes.raw_width, sizes.raw_height))
        || overAllocationLimit(stored)) {
        qCDebug(lcGdi) << "RAW too large to decode or without size:" << stored;
        return std::nullopt;
    }
    // The sensor's samples, the half-size picture of four channels of 16 bits
    // and its rows of 8: what a develop holds at its height.
    const DecodeMemory::Hold hold
        = DecodeMemory::shared().reserve(std::int64_t(sizes.raw_width) * sizes.raw_height * 2
            + std::int64_t(sizes.width) * sizes.height * 4);
    const int flip = sizes.flip;
    const bool turned = flip == 5 || flip == 6;
    DecodedPicture picture;
    picture.size = turned ? stored.transposed() : stored;
    const libraw_colordata_t& colour = raw->imgdata.color;
    int depth = colour.raw_bps > 0 ? int(colour.raw_bps) : 16;
    if (colour.maximum > 0)
        depth = std::min(depth, int(std::bit_width(unsigned(colour.maximum))));
    picture.bitsPerPixel = raw->imgdata.idata.filters ? depth : depth * raw->imgdata.idata.colors;
    const QSize delivered = deliveredSize(picture.size, sizeFor);
    const QSize wantedStored = turned ? delivered.transposed() : delivered;

    if (raw->jpegThumbnailWithin(bytes.size()) && raw->unpack_thumb() == LIBRAW_SUCCESS
        && raw->imgdata.thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG) {
        int error = 0;
        const Processed thumb(raw->dcraw_make_mem_thumb(&error));
        if (thumb && thumb->type == LIBRAW_IMAGE_JPEG) {
            QByteArray profile;
            if (std::optional<QImage> preview
                = previewPicture(thumb.get(), stored, wantedStored, &profile)) {
                QImage image = upright(*preview, flip);
                if (image.size() != delivered)
                    image
                        = image.scaled(delivered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                picture.image = image.convertToFormat(QImage::Format_RGB32);
                picture.iccProfile = profile;
                return picture;
            }
        }
    }

    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) {
        qCDebug(lcGdi) << "RAW cannot be decoded";
        return std::nullopt;
    }
    int error = 0;
    const Processed processed(raw->dcraw_make_mem_image(&error)); // turned upright by LibRaw
    if (!processed)
        return std::nullopt;
    QImage image = fromProcessed(processed.get());
    if (image.isNull())
        return std::nullopt;
    if (image.size() != delivered)
        image = image.scaled(delivered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.image = image;
    return picture;
}

} // namespace karumia::platform
