// SPDX-License-Identifier: MIT
// A camera's own thumbnail as it stands for its photograph in a cell: read
// from the file's Exif block, checked against the photograph, brought to
// sRGB by the photograph's profile. In a decoder process, as every decode of
// a file's bytes; in the program only with the sandbox off.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QRect>

#include "browser/thumbnails/exif_thumbnail.h"
#include "platform/picture/jpeg/jpeg_restarts.h"
#include "platform/sandbox/decoder_protocol.h"

namespace karumia::browser {

struct ExifCellPicture {
    QImage picture; // upright, in sRGB
    QRect rect; // where it lies in the cell
    QSize pictureSize; // the photograph's, upright
};

// Whether a usable thumbnail still shows its photograph.
using ExifCheck = std::function<bool(const ExifThumbnail&)>;

// In the program: from the file's start (at least ExifHeadBytes of it, where
// the file has them), for a cell side pixels wide; check, where given, says
// whether the thumbnail still shows the photograph.
std::optional<ExifCellPicture> exifCellPictureHere(
    const QByteArray& start, int side, const ExifCheck& check);

// In a decoder: bytes are the whole file (checked against the photograph) or,
// unchecked, its start. nullopt outside when no decoder is there to ask.
std::optional<std::optional<ExifCellPicture>> exifCellPictureInDecoder(
    const QByteArray& bytes, int side, bool checked);
// The same for a whole file whose restart markers scan found: the decoder is
// given its start and the intervals the check decodes, not the megabytes.
std::optional<std::optional<ExifCellPicture>> exifCellPictureInDecoder(
    const QByteArray& file, int side, const platform::RestartScan& scan);

// The decoder's side of exifCellPictureInDecoder (a RequestServer).
bool serveExifCell(const platform::sandbox::Message& request, const QByteArray& bytes);

} // namespace karumia::browser
