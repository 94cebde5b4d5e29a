// SPDX-License-Identifier: MIT
#include "platform/picture/picture_formats.h"

namespace karumia::platform {

namespace {

// Whether an ISO base media file's "ftyp" box names brand, as its main brand
// or as a compatible one.
bool hasBrand(const QByteArray& head, const char* brand)
{
    if (head.size() < 16 || head.mid(4, 4) != "ftyp")
        return false;
    const std::uint32_t boxSize = (std::uint32_t(std::uint8_t(head[0])) << 24)
        | (std::uint32_t(std::uint8_t(head[1])) << 16) | (std::uint32_t(std::uint8_t(head[2])) << 8)
        | std::uint8_t(head[3]);
    if (head.mid(8, 4) == brand)
        return true;
    const qsizetype end = std::min<qsizetype>(head.size(), qsizetype(boxSize));
    for (qsizetype at = 16; at + 4 <= end; at += 4)
        if (head.mid(at, 4) == brand)
            return true;
    return false;
}

} // namespace

QByteArray otherPictureFormat(const QByteArray& head)
{
    // A bare codestream, or the container's signature box.
    if (head.startsWith("\xFF\x0A") || head.startsWith(QByteArray("\0\0\0\x0CJXL \r\n\x87\n", 12)))
        return "jxl";
    if (hasBrand(head, "avif") || hasBrand(head, "avis"))
        return "avif";
    for (const char* brand : { "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1" })
        if (hasBrand(head, brand))
            return "heif";
    return {};
}

} // namespace karumia::platform
