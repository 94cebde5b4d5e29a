// SPDX-License-Identifier: MIT
// The TIFF files Qt's reader refuses that users still meet: CMYK of 16 bits
// a sample.
#pragma once

#include <optional>

#include <QByteArray>

#include "platform/picture/picture_formats.h"

namespace karumia::platform {

// nullopt for anything but a CMYK TIFF of 8 or 16 bits a sample in strips,
// and for one that is damaged or over the pixel limit.
std::optional<DecodedPicture> decodeCmykTiff(const QByteArray& bytes, const DecodeSizeFor& sizeFor);

} // namespace karumia::platform
