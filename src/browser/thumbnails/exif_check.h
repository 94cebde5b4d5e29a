// SPDX-License-Identifier: MIT
// Whether a camera's thumbnail still shows its picture. A program that edits
// a photograph often keeps its Exif block as it was, and with it the old
// thumbnail; such a thumbnail must not stand for the picture in its cell.
// The partial decode itself is platform/jpeg_top.h; this is the policy.
#pragma once

#include <QImage>
#include <QSize>

namespace karumia::browser {

// True when the top of the stored thumbnail shows what band shows (the top
// rows of the picture from platform::decodeTopAtEighth): the block
// means of a coarse grid over both agree within what two JPEG encodings and
// two scalings of one picture differ by.
bool sameTopContent(const QImage& storedThumbnail, const QImage& band, QSize storedPictureSize);

// The share of the picture's rows the check decodes.
inline constexpr double ExifCheckShare = 0.25;

} // namespace karumia::browser
