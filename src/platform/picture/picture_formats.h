// SPDX-License-Identifier: MIT
// The picture kinds Qt has no reader for here (HEIC and AVIF in the HEIF
// container, JPEG XL), decoded by their own libraries from the file's bytes
// in memory, with the bounds every load keeps: the pixel limit checked on the
// header before any pixel is decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

namespace karumia::platform {

struct DecodedPicture {
    QImage image; // upright, 8 bits a channel: Format_RGB32 or Format_ARGB32
    QSize size; // the upright picture's full size (image may be smaller)
    int bitsPerPixel = 0; // as the file stores it
    QByteArray iccProfile; // the file's own profile, empty when it has none
};

// The kinds decoded from memory are read whole: no real one comes near this.
inline constexpr std::int64_t kMaxInMemoryBytes = std::int64_t(512) << 20;

// The size to decode at, given the upright picture's full size; an empty size
// asks for the full picture.
using DecodeSizeFor = std::function<QSize(QSize upright)>;

// "heif" (HEIC and the other HEIF brands), "avif", "jxl", or empty, from a
// file's first bytes (32 are enough).
QByteArray otherPictureFormat(const QByteArray& head);

// nullopt for anything that cannot be loaded: damaged, truncated, over the
// pixel limit, or no picture of that kind.
std::optional<DecodedPicture> decodeHeif(const QByteArray& bytes, const DecodeSizeFor& sizeFor);
std::optional<DecodedPicture> decodeJxl(const QByteArray& bytes, const DecodeSizeFor& sizeFor);

// The small picture a HEIF file stores beside its primary picture.
struct HeifThumbnail {
    QImage image; // upright
    QSize pictureSize; // the primary picture's own size, upright
};
// nullopt when the file has no thumbnail item or it cannot be decoded.
std::optional<HeifThumbnail> readHeifThumbnail(const QByteArray& bytes);

// One tile of a HEIF picture stored as a grid of tiles (as phones store
// theirs), decoded alone: a look at the picture itself for the cost of a
// small part of it.
struct HeifTile {
    QImage image; // as stored, not turned
    QRect rect; // where it lies in the stored picture
    QSize storedSize; // the whole picture as stored, before its turn
    int quarterTurns = 0; // the turn the file asks for on showing, anticlockwise
};
// The tile at the middle of the grid; nullopt for a picture that is not a
// grid, one mirrored or cut by the file, or a tile that cannot be decoded.
std::optional<HeifTile> readHeifMiddleTile(const QByteArray& bytes);

} // namespace karumia::platform
