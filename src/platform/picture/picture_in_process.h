// SPDX-License-Identifier: MIT
// The decoding itself, in the process that calls it: the decoder processes
// run it, and the program where the sandbox is turned off.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"

namespace karumia::platform {

std::optional<Picture> decodePictureInProcess(const QByteArray& bytes, const DecodeSizeRule& rule);
std::optional<Picture> decodePictureFromInProcess(
    QIODevice& device, const DecodeSizeRule& rule, const QString& path);

std::optional<HeifThumbnail> readHeifThumbnailInProcess(const QByteArray& bytes);
std::optional<HeifTile> readHeifMiddleTileInProcess(const QByteArray& bytes);

// Where a decoder process has a JPEG decoded straight into the memory it
// answers with: the image Qt's reader is handed to fill (it fills one of the
// size and format it decodes to, else makes its own). Unset: the reader's own.
// For the calling thread.
using PixelAllocator = std::function<QImage(QSize size, QImage::Format format)>;
void setPixelAllocator(PixelAllocator allocate);

// What a decode of a picture of this format holds while it runs, given its
// full size and the size it delivers: what the decodes in flight count
// against their shared budget.
std::int64_t decodeHoldBytes(const QByteArray& format, QSize full, QSize delivered);

} // namespace karumia::platform
