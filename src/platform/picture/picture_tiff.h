// SPDX-License-Identifier: MIT
// The TIFF files Qt's reader refuses that users still meet: CMYK of 16 bits
// a sample.
#pragma once

#include <optional>

#include <QByteArray>

class QIODevice;

#include "platform/picture/picture_formats.h"

namespace karumia::platform {

// nullopt for anything but a CMYK TIFF of 8 or 16 bits a sample in strips,
// and for one that is damaged or over the pixel limit.
std::optional<DecodedPicture> decodeCmykTiff(const QByteArray& bytes, const DecodeSizeFor& sizeFor);

// The bits a pixel of a TIFF file as its first directory stores them (bits a
// sample times samples a pixel: 48 for 16-bit RGB), read from a seekable
// device without decoding; 0 when it cannot be told. The device is left
// where it was.
int tiffStoredDepth(QIODevice& device);

} // namespace karumia::platform
