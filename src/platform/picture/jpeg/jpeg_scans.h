// SPDX-License-Identifier: MIT
// Counting the scans of a JPEG by walking its markers, before a decoder sees
// it: a progressive file of thousands of tiny scans costs minutes to decode.
#pragma once

#include <QByteArray>
#include <QIODevice>

namespace karumia::platform {

// More scans than this and a JPEG is not decoded (the bound libjpeg-turbo's
// own tools apply).
constexpr int kMaxJpegScans = 100;

// The start-of-scan markers from the device's current position to the end of
// the picture (or of the bytes); the count stops growing past stopAbove.
// Hostile bytes end the walk where a decoder would give up too. The device is
// read forwards only; the caller puts it back.
int countJpegScans(QIODevice& device, int stopAbove = kMaxJpegScans);
int countJpegScans(const QByteArray& bytes, int stopAbove = kMaxJpegScans);

} // namespace karumia::platform
