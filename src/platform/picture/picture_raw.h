// SPDX-License-Identifier: MIT
// Camera RAW files (DNG, CR2, CR3, NEF, ARW, RAF, ORF, RW2) through LibRaw,
// from the file's bytes in memory: the camera's own full-size JPEG preview
// where the file holds one big enough, else a half-size decode of the sensor's
// data, with the bounds every load keeps.
#pragma once

#include <optional>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "platform/picture/picture_formats.h"

namespace karumia::platform {

// The name suffixes of the RAW kinds read ("dng", "cr2", ...), lower case.
QStringList cameraRawSuffixes();

// Whether a file is a camera RAW: by the signatures only RAW kinds have
// (CR2, CR3, ORF, RW2, RAF), a TIFF whose first directory has a DNG version,
// or, for the plain TIFF layout NEF and ARW share with TIFF pictures, by its
// name's suffix (bytes in memory have none). Peeks at the device's start.
bool isCameraRaw(QIODevice& device, const QString& fileName);

// The picture upright, 8 bits a channel in sRGB, scaled to what sizeFor asks
// (the full picture when it asks nothing). size is the developed picture's
// full size; bitsPerPixel the depth of the sensor's samples (one a pixel in
// a colour mosaic, three in a linear DNG). nullopt for anything that cannot be
// loaded: damaged, truncated, over the pixel limit, or no RAW LibRaw knows.
std::optional<DecodedPicture> decodeRaw(const QByteArray& bytes, const DecodeSizeFor& sizeFor);

} // namespace karumia::platform
