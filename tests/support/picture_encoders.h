// SPDX-License-Identifier: MIT
// Fixtures in the picture kinds Qt cannot write here, made by the real
// encoders in memory: HEIC (x265) and AVIF (aom) through libheif.
#pragma once

#include <QByteArray>
#include <QImage>

namespace karumia::test {

enum class HeifKind { Heic, Avif };

struct HeifOptions {
    HeifKind kind = HeifKind::Heic;
    int quality = 90;
    int thumbnailSide = 0; // > 0: a thumbnail item fitting this square
    QImage thumbnail {}; // not null: this picture as the thumbnail item instead
    int bitDepth = 8; // 8 or 10
    QByteArray iccProfile {};
};

// Empty on failure.
QByteArray encodeHeif(const QImage& image, const HeifOptions& options = {});

// A HEIF file whose primary picture is a grid of columns x rows copies of one
// tile (the picture given, coded once), its output size outputW x outputH.
QByteArray heifGrid(const QImage& tile, int columns, int rows, int outputW, int outputH);

// The file with every "ispe" box (the sizes of its items) set to w x h.
QByteArray withItemSizes(QByteArray heif, quint32 w, quint32 h);

} // namespace karumia::test
