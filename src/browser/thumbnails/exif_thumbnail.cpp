// SPDX-License-Identifier: MIT
#include "browser/thumbnails/exif_thumbnail.h"

#include <cstdint>
#include <cstring>

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

#include "platform/picture/jpeg/jpeg_scans.h"
#include "platform/picture/jpeg/jpeg_top.h"
#include "platform/picture/picture.h"

namespace karumia::browser {

namespace {

// A bounded view of bytes; every read outside it gives 0 and marks it bad.
class Bytes {
public:
    Bytes(const uchar* data, qsizetype size, bool bigEndian = true)
        : m_data(data)
        , m_size(size)
        , m_big(bigEndian)
    {
    }
    qsizetype size() const { return m_size; }
    bool ok() const { return m_ok; }
    // Comparing at with m_size - n instead of adding at + n leaves no sum to overflow. When n
    // exceeds m_size the right side is negative, which no accepted at can meet.
    bool has(qsizetype at, qsizetype n) const { return at >= 0 && n >= 0 && at <= m_size - n; }
    std::uint32_t u8(qsizetype at)
    {
        if (!has(at, 1))
            return fail();
        return m_data[at];
    }
    std::uint32_t u16(qsizetype at)
    {
        if (!has(at, 2))
            return fail();
        return m_big ? (m_data[at] << 8 | m_data[at + 1]) : (m_data[at + 1] << 8 | m_data[at]);
    }
    std::uint32_t u32(qsizetype at)
    {
        if (!has(at, 4))
            return fail();
        // All four bytes were checked above, so neither half can fail. Little-endian bytes 08 00
        // 00 00 give a = 8 and b = 0, hence 8.
        const std::uint32_t a = u16(at), b = u16(at + 2);
        return m_big ? (a << 16 | b) : (b << 16 | a);
    }
    // Checks nothing itself, so the caller tests the range with has() first.
    const uchar* at(qsizetype offset) const { return m_data + offset; }

private:
    std::uint32_t fail()
    {
        // Nothing sets this back, so one ok() after a run of reads answers for all of them.
        m_ok = false;
        return 0;
    }
    const uchar* m_data;
    qsizetype m_size;
    bool m_big;
    bool m_ok = true;
};

struct TiffFacts {
    int orientation = 1;
    // Counted from the start of the TIFF header; -1 until IFD1 names a place.
    qsizetype thumbOffset = -1;
    qsizetype thumbLength = 0;
};

// IFD0 gives the orientation, IFD1 the place of the JPEG thumbnail.
std::optional<TiffFacts> readTiff(const uchar* data, qsizetype size)
{
    if (size < 8)
        return std::nullopt;
    bool big = false;
    if (data[0] == 'M' && data[1] == 'M')
        big = true;
    else if (!(data[0] == 'I' && data[1] == 'I'))
        return std::nullopt;
    Bytes t(data, size, big);
    if (t.u16(2) != 42)
        return std::nullopt;
    TiffFacts facts;
    qsizetype ifd = t.u32(4);
    // Stopping after two directories also ends a chain whose next offset points back to an earlier
    // one.
    for (int index = 0; index < 2 && t.ok(); ++index) {
        const std::uint32_t count = t.u16(ifd);
        if (!t.ok() || count > 1000)
            return std::nullopt;
        for (std::uint32_t e = 0; e < count; ++e) {
            // A two-byte count comes before entries of 12 bytes. With the directory at 8, entry 1
            // starts at 8 + 2 + 12 = 22 and its value field at 30.
            const qsizetype entry = ifd + 2 + 12 * qsizetype(e);
            const std::uint32_t tag = t.u16(entry);
            const std::uint32_t type = t.u16(entry + 2);
            // SHORT values sit in the first two bytes of the value field, LONG in all four.
            const std::uint32_t value = type == 3 ? t.u16(entry + 8) : t.u32(entry + 8);
            // Taken without a range check: upright() leaves the image as it is for a value outside
            // 2 to 8.
            if (index == 0 && tag == 0x0112)
                facts.orientation = int(value);
            else if (index == 1 && tag == 0x0201)
                facts.thumbOffset = qsizetype(value);
            else if (index == 1 && tag == 0x0202)
                facts.thumbLength = qsizetype(value);
        }
        if (!t.ok())
            return std::nullopt;
        // The next directory's offset follows the last entry: at 34 for two entries in a directory
        // at 8. If the block ends before it, the read gives 0 and leaves the loop, and the ok()
        // test below then refuses the block.
        ifd = t.u32(ifd + 2 + 12 * qsizetype(count));
        if (ifd == 0)
            break;
    }
    // The thumbnail must lie wholly inside the TIFF block; the least length also refuses a block
    // that never gave one.
    if (!t.ok() || facts.thumbOffset < 0 || !t.has(facts.thumbOffset, facts.thumbLength)
        || facts.thumbLength < 4)
        return std::nullopt;
    return facts;
}

// Exif orientations 1 to 8 as the picture loader applies them.
QImage upright(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.mirrored(false, true).transformed(QTransform().rotate(90));
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

} // namespace

std::optional<ExifThumbnail> readExifThumbnail(const QByteArray& head)
{
    Bytes b(reinterpret_cast<const uchar*>(head.constData()), head.size());
    // An empty or one-byte head reads as 0 here and is refused too.
    if (b.u16(0) != 0xFFD8)
        return std::nullopt;
    std::optional<TiffFacts> facts;
    const uchar* tiff = nullptr;
    QSize stored;
    qsizetype pos = 2;
    // Ends at the first frame header, so an Exif segment placed after it is not found.
    while (b.ok() && stored.isEmpty()) {
        if (b.u8(pos) != 0xFF)
            return std::nullopt;
        const std::uint32_t marker = b.u8(pos + 1);
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        // These markers carry no length field, so only their two bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of picture, start of scan: no frame seen
            return std::nullopt;
        // The length counts its own two bytes: 2 means an empty payload, and less would make
        // payloadSize negative.
        const qsizetype length = b.u16(pos + 2);
        if (!b.ok() || length < 2)
            return std::nullopt;
        const qsizetype payload = pos + 4;
        const qsizetype payloadSize = length - 2;
        // Once a block has given facts, later Exif segments are passed over, so tiff and facts
        // stay a pair. A block that readTiff refuses leaves the next one its chance.
        if (marker == 0xE1 && !facts && b.has(payload, payloadSize) && payloadSize > 6
            && std::memcmp(b.at(payload), "Exif\0\0", 6) == 0) {
            tiff = b.at(payload + 6);
            facts = readTiff(tiff, payloadSize - 6);
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC) {
            // The payload holds one byte of sample precision, then the height, then the width,
            // hence offsets 1 and 3.
            stored = QSize(int(b.u16(payload + 3)), int(b.u16(payload + 1)));
            if (!b.ok() || stored.isEmpty())
                return std::nullopt;
        }
        pos = payload + payloadSize;
    }
    if (!b.ok() || !facts)
        return std::nullopt;
    // Borrows the bytes of head without copying them, which holds because head outlives this call.
    QByteArray bytes = QByteArray::fromRawData(
        reinterpret_cast<const char*>(tiff + facts->thumbOffset), facts->thumbLength);
    // The small picture keeps the bounds of every picture load.
    if (platform::countJpegScans(bytes) > platform::kMaxJpegScans)
        return std::nullopt;
    // Decoded here as Qt's reader would, at half its price for so small a
    // picture; what this cannot take to the same pixels goes to the reader.
    QImage thumb = platform::decodeColourJpeg(bytes).value_or(QImage());
    if (thumb.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        // The orientation is applied once, by upright() below; storedImage has to stay as the file
        // stores it.
        reader.setAutoTransform(false);
        if (platform::overAllocationLimit(reader.size()))
            return std::nullopt;
        thumb = reader.read();
        if (thumb.isNull())
            return std::nullopt;
    }
    ExifThumbnail out;
    // Orientations 5 to 8 include a quarter turn, so a stored 4000 x 3000 becomes 3000 x 4000
    // upright.
    const bool turned = facts->orientation >= 5 && facts->orientation <= 8;
    out.image = upright(thumb, facts->orientation);
    out.pictureSize = turned ? stored.transposed() : stored;
    out.storedImage = thumb;
    out.storedPictureSize = stored;
    return out;
}

} // namespace karumia::browser
