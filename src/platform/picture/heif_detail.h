// SPDX-License-Identifier: MIT
// Within the picture loader: the HEIF decoding that heif_tile.cpp shares.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QImage>

namespace karumia::platform::heif_detail {

// The primary picture of a HEIF file in memory, 8-bit RGB(A) as
// Format_RGB32 or ARGB32, turned as the file says and in sRGB as its profile
// says; null when it cannot be decoded or is over the pixel limit.
QImage decodePrimary(const QByteArray& bytes);

// The pixels the tiles of a grid picture decode to, as the tiles' own sizes
// say (a grid's output size says nothing of them); nullopt when the primary
// picture is no grid.
std::optional<std::int64_t> gridTilePixels(const QByteArray& bytes);

} // namespace karumia::platform::heif_detail
