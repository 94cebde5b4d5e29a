// SPDX-License-Identifier: MIT
// A HEIC photograph's own thumbnail item as its cell, where it still shows
// the picture: the same trust the Exif thumbnail of a JPEG gets, checked
// against one tile of the picture itself.
#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>

namespace karumia::browser {

// The cell from the thumbnail item of a HEIF file's bytes; nullopt when the
// file has none, it is too small for the cell or of another shape, or the
// middle tile of the picture does not agree with it (or the picture is no
// grid of tiles, so no tile can be read alone).
std::optional<QImage> cellFromHeifThumbnail(const QByteArray& bytes, const QImage& tile);

} // namespace karumia::browser
