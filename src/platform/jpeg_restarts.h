// SPDX-License-Identifier: MIT
// Pieces of a JPEG picture decoded at 1/8 scale on their own, each from a
// restart marker: a look over the whole of a photograph for a small share of
// its decoding (the Exif check compares them with the camera's thumbnail).
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

namespace karumia::platform {

// One run of decoded blocks: where it lies in the picture at 1/8 scale (as
// the file stores it, before its orientation) and its pixels (Format_RGB32).
struct EighthPiece {
    QRect area;
    QImage pixels;
};

struct EighthSamples {
    QSize pictureSize; // the frame's own size
    QSize eighthSize; // the whole picture at 1/8 scale
    std::vector<EighthPiece> pieces;
};

// Decodes about share of the picture's restart intervals (two at least),
// spread evenly from its top to its bottom. nullopt where that cannot be done
// cheaply or safely: no restart markers, not a baseline picture in one scan
// of one or three components, over the picture loader's size limit, or
// intervals missing or damaged; the caller then looks another way.
std::optional<EighthSamples> decodeRestartSamples(const QByteArray& jpeg, double share);

} // namespace karumia::platform
