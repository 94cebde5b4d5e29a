// SPDX-License-Identifier: MIT
// The top rows of a JPEG at 1/8 scale, straight from libjpeg, or all of them:
// a cheap look at a photograph (the Exif check compares it with the camera's
// thumbnail).
#pragma once

#include <functional>
#include <optional>

#include <QImage>

namespace karumia::platform {

// Reads up to n bytes into data; 0 at the end, below 0 on an error.
using ByteSource = std::function<qint64(char* data, qint64 n)>;

// The top rows of a JPEG picture as it stores them (before its orientation),
// share of them (1: the whole picture), decoded at 1/8 scale: entropy
// decoding stops after them, so the cost is that share of a 1/8-scale decode. nullopt for a file
// the decoder refuses, a progressive one, one over the picture loader's size limit, or one whose
// decoder warned (a file cut short among them).
std::optional<QImage> decodeTopAtEighth(const ByteSource& source, double share);

// A small colour JPEG held in memory, decoded whole with the settings Qt's
// JPEG reader uses, so to the very same pixels (Format_RGB32), without the
// reader's plugin, device and row conversions around it. nullopt where that
// reader is to be asked instead: not three components, an ICC profile, over
// the picture loader's size limit, or any warning or error of the decoder.
std::optional<QImage> decodeColourJpeg(const QByteArray& jpeg);

} // namespace karumia::platform
