// SPDX-License-Identifier: MIT
// Finding the ICC profile a picture file embeds, for the profiles Qt's readers
// do not parse (they then drop the bytes). Only the headers are read; every
// length comes from the file, so each is checked against what is left.
#include <cstring>
#include <map>

#include <zlib.h>

#include "platform/picture/colour_profile.h"

namespace karumia::platform {

namespace {

bool readExactly(QIODevice& device, char* to, qint64 n)
{
    return n >= 0 && device.read(to, n) == n;
}

// All or nothing: a short read gives an empty array, never a partial one. The limit is checked
// first, because read() would make room for whatever length the file claims.
QByteArray readBytes(QIODevice& device, qint64 n)
{
    if (n < 0 || n > kMaxIccProfileBytes)
        return {};
    QByteArray bytes = device.read(n);
    return bytes.size() == n ? bytes : QByteArray();
}

std::uint32_t be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

// APP2 segments named ICC_PROFILE, each one numbered piece of the profile.
QByteArray jpegProfile(QIODevice& device)
{
    char soi[2];
    if (!readExactly(device, soi, 2) || soi[0] != '\xFF' || soi[1] != '\xD8')
        return {};
    std::map<int, QByteArray> pieces;
    int count = 0;
    qint64 total = 0;
    // Where the bytes end early (a head read for the Exif thumbnail), the
    // pieces found so far are the profile if they are all of it.
    for (bool more = true; more;) {
        char c;
        // Skips to the next 0xFF, then over any further 0xFF fill bytes; c is left holding the
        // marker code.
        do
            more = device.getChar(&c);
        while (more && c != '\xFF');
        do
            more = more && device.getChar(&c);
        while (more && c == '\xFF');
        if (!more)
            break;
        const int marker = static_cast<unsigned char>(c);
        if (marker == 0xDA || marker == 0xD9)
            break; // the profile comes before the pixels
        // These markers stand alone, with no length field after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        char len[2];
        if (!readExactly(device, len, 2))
            break;
        const int length
            = (static_cast<unsigned char>(len[0]) << 8) | static_cast<unsigned char>(len[1]);
        if (length < 2)
            return {};
        // The length counts its own two bytes, which are already read, hence the 2 taken off. next
        // is fixed before the name is read, so the seek lands on the following segment however
        // much of this one was used.
        const qint64 next = device.pos() + length - 2;
        // 16 is the two length bytes, the 12-byte name with its closing zero, the piece number and
        // the number of pieces; a segment of length 3160 thus carries 3144 bytes of profile.
        if (marker == 0xE2 && length >= 16) {
            char name[14];
            if (!readExactly(device, name, 14))
                break;
            if (std::memcmp(name, "ICC_PROFILE\0", 12) == 0) {
                const int sequence = static_cast<unsigned char>(name[12]);
                count = static_cast<unsigned char>(name[13]);
                // readBytes() bounds one piece, this sum bounds them together: 255 pieces of up to
                // 65519 bytes would come to over 16 MB.
                total += length - 16;
                if (total > kMaxIccProfileBytes)
                    return {};
                pieces[sequence] = readBytes(device, length - 16);
            }
        }
        if (!device.seek(next))
            break;
    }
    QByteArray profile;
    for (int i = 1; i <= count; ++i) {
        const auto piece = pieces.find(i);
        if (piece == pieces.end())
            return {}; // a missing piece leaves no usable profile
        profile += piece->second;
    }
    return profile;
}

QByteArray inflateBounded(const QByteArray& compressed)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return {};
    QByteArray out;
    char block[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    // One 16 KiB block is inflated per turn, so the output passes the limit by at most a block
    // before the loop is stopped. Only a stream that reached its end is returned.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof block;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(block, static_cast<qsizetype>(sizeof block - stream.avail_out));
        if (out.size() > kMaxIccProfileBytes)
            result = Z_MEM_ERROR;
        // With the input used up and room left in the block, no more output can come: the stream
        // is cut short. A full block may still have output waiting, so then the loop goes on.
        if (result == Z_BUF_ERROR
            || (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0))
            break;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

QByteArray pngProfile(QIODevice& device)
{
    char signature[8];
    if (!readExactly(device, signature, 8) || std::memcmp(signature, "\x89PNG\r\n\x1A\n", 8) != 0)
        return {};
    for (;;) {
        char head[8];
        if (!readExactly(device, head, 8))
            return {};
        const std::uint32_t length = be32(head);
        const QByteArray type(head + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return {};
        if (type == "iCCP") {
            const QByteArray chunk = readBytes(device, length);
            // The chunk is a name, a zero byte, the method byte and the compressed profile: a name
            // of 11 letters puts the zero at 11, the method at 12 and the data at 13. An oversized
            // or short chunk is read as empty and so has no zero.
            const qsizetype nul = chunk.indexOf('\0');
            if (nul < 0 || nul + 2 > chunk.size() || chunk[nul + 1] != 0)
                return {}; // 0 is the one compression method
            return inflateBounded(chunk.mid(nul + 2));
        }
        // The 4 is the checksum after the data; 64-bit arithmetic keeps a length near 4 GiB from
        // wrapping round.
        if (!device.seek(device.pos() + qint64(length) + 4))
            return {};
    }
}

QByteArray webpProfile(QIODevice& device)
{
    char head[12];
    if (!readExactly(device, head, 12) || std::memcmp(head, "RIFF", 4) != 0
        || std::memcmp(head + 8, "WEBP", 4) != 0)
        return {};
    for (;;) {
        char chunk[8];
        if (!readExactly(device, chunk, 8))
            return {};
        const auto* u = reinterpret_cast<const unsigned char*>(chunk + 4);
        const qint64 size
            = qint64(u[0]) | qint64(u[1]) << 8 | qint64(u[2]) << 16 | qint64(u[3]) << 24;
        if (std::memcmp(chunk, "ICCP", 4) == 0)
            return readBytes(device, size);
        // ICCP stands before the picture and animation data, so reaching one of these means there
        // is no profile.
        if (std::memcmp(chunk, "VP8 ", 4) == 0 || std::memcmp(chunk, "VP8L", 4) == 0
            || std::memcmp(chunk, "ANIM", 4) == 0 || std::memcmp(chunk, "ALPH", 4) == 0)
            return {};
        // Chunks are padded to an even size: one of 5 bytes takes up 6.
        if (!device.seek(device.pos() + size + (size & 1)))
            return {};
    }
}

QByteArray tiffProfile(QIODevice& device)
{
    char head[8];
    if (!readExactly(device, head, 8))
        return {};
    const bool little = std::memcmp(head, "II*\0", 4) == 0;
    if (!little && std::memcmp(head, "MM\0*", 4) != 0)
        return {};
    auto u16 = [little](const char* p) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return little ? std::uint32_t(u[0] | u[1] << 8) : std::uint32_t(u[0] << 8 | u[1]);
    };
    auto u32 = [little, &u16](const char* p) {
        return little ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
    };
    // The header's second word is the offset of the first directory, the only one searched.
    if (!device.seek(u32(head + 4)))
        return {};
    char countBytes[2];
    if (!readExactly(device, countBytes, 2))
        return {};
    const std::uint32_t entries = u16(countBytes);
    for (std::uint32_t i = 0; i < entries; ++i) {
        char entry[12];
        if (!readExactly(device, entry, 12))
            return {};
        if (u16(entry) != 34675)
            continue;
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        // Types 1 and 7 take one byte an item, so count is the length in bytes.
        if ((type != 1 && type != 7) || count > std::uint32_t(kMaxIccProfileBytes))
            return {}; // bytes, or undefined bytes
        // A value of up to four bytes stands in the entry itself; a longer one has its file offset
        // there.
        if (count <= 4)
            return QByteArray(entry + 8, count);
        if (!device.seek(u32(entry + 8)))
            return {};
        return readBytes(device, count);
    }
    return {};
}

} // namespace

QByteArray embeddedIccProfile(QIODevice& device, const QByteArray& format)
{
    if (!device.seek(0))
        return {};
    if (format == "jpeg" || format == "jpg")
        return jpegProfile(device);
    if (format == "png")
        return pngProfile(device);
    if (format == "webp")
        return webpProfile(device);
    if (format == "tiff" || format == "tif")
        return tiffProfile(device);
    return {};
}

} // namespace karumia::platform
