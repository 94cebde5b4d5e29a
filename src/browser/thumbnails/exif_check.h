// SPDX-License-Identifier: MIT
// Whether a camera's thumbnail still shows its picture. A program that edits
// a photograph often keeps its Exif block as it was, and with it the old
// thumbnail; such a thumbnail must not stand for the picture in its cell.
#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QSize>

namespace karumia::browser {

// Reads up to n bytes into data; 0 at the end, below 0 on an error.
using ByteSource = std::function<qint64(char* data, qint64 n)>;

// The top rows of a JPEG picture as it stores them (before its orientation),
// decoded at 1/8 scale: entropy decoding stops after them, so the cost is that
// share of a 1/8-scale decode. nullopt for a file the decoder refuses.
std::optional<QImage> decodeTopAtEighth(const ByteSource& source, double share);

// True when the top of the stored thumbnail shows what band shows: the block
// means of a coarse grid over both agree within what two JPEG encodings and
// two scalings of one picture differ by.
bool sameTopContent(const QImage& storedThumbnail, const QImage& band, QSize storedPictureSize);

// The share of the picture's rows the check decodes.
inline constexpr double ExifCheckShare = 0.25;

} // namespace karumia::browser
