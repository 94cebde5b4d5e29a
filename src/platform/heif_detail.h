// SPDX-License-Identifier: MIT
// Within the picture loader: the HEIF decoding that heif_tile.cpp shares.
#pragma once

#include <QByteArray>
#include <QImage>

namespace karumia::platform::heif_detail {

// The primary picture of a HEIF file in memory, 8-bit RGB(A) as
// Format_RGB32 or ARGB32, turned as the file says and in sRGB as its profile
// says; null when it cannot be decoded or is over the pixel limit.
QImage decodePrimary(const QByteArray& bytes);

} // namespace karumia::platform::heif_detail
