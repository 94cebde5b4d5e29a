// SPDX-License-Identifier: MIT
// The small picture a camera stores in a JPEG's Exif block: enough for a
// thumbnail cell without decoding the photograph itself.
#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace karumia::browser {

struct ExifThumbnail {
    QImage image; // upright, as the picture's orientation says
    QSize pictureSize; // the photograph's own size, upright
    QImage storedImage; // as the file stores it, before the orientation
    QSize storedPictureSize; // the frame's own size, before the orientation
};

// From the start of a JPEG file (its first segments up to the frame header);
// nullopt when there is no usable thumbnail. Never reads outside head.
std::optional<ExifThumbnail> readExifThumbnail(const QByteArray& head);

// How much of a file readExifThumbnail wants: Exif segments are at most 64 KiB.
inline constexpr int ExifHeadBytes = 160 * 1024;

} // namespace karumia::browser
