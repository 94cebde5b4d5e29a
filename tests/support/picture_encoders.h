// SPDX-License-Identifier: MIT
// Fixtures in the picture kinds Qt cannot write here, made by the real
// encoders in memory: HEIC (x265) and AVIF (aom) through libheif, JPEG XL
// through libjxl, moving WebP through libwebpmux; GIF and APNG written here.
#pragma once

#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>

namespace karumia::test {

enum class HeifKind { Heic, Avif };

struct HeifOptions {
    HeifKind kind = HeifKind::Heic;
    int quality = 90;
    int thumbnailSide = 0; // > 0: a thumbnail item fitting this square
    QImage thumbnail {}; // not null: this picture as the thumbnail item instead
    int bitDepth = 8; // 8 or 10
    QByteArray iccProfile {};
    int nclxPrimaries = 0; // > 0: an nclx colour description with these primaries, sRGB's curve
};

// Empty on failure.
QByteArray encodeHeif(const QImage& image, const HeifOptions& options = {});

// A HEIF file whose primary picture is a grid of columns x rows copies of one
// tile (the picture given, coded once), its output size outputW x outputH.
QByteArray heifGrid(const QImage& tile, int columns, int rows, int outputW, int outputH);

// A picture as a phone stores it: a grid of tiles of tileSide pixels, each
// coded on its own, and a thumbnail item. Both pictures are given as stored;
// quarterTurns is the rotation (anticlockwise) the file asks for on showing.
struct HeifPhotoOptions {
    int tileSide = 512;
    QImage thumbnail {}; // none when null
    int quarterTurns = 0;
    int quality = 60;
};
QByteArray heifPhoto(const QImage& picture, const HeifPhotoOptions& options = {});

// The file with every "ispe" box (the sizes of its items) set to w x h.
QByteArray withItemSizes(QByteArray heif, quint32 w, quint32 h);

struct JxlOptions {
    float distance = 1.0f; // 0: lossless
    int bitsPerSample = 8; // 8 or 16
    QByteArray iccProfile {};
};
QByteArray encodeJxl(const QImage& image, const JxlOptions& options = {});

// The start of a JPEG XL codestream whose header claims w x h pixels, followed
// by zeros in place of the rest; each side at most 262144.
QByteArray jxlHeaderClaiming(quint32 w, quint32 h);

// One frame of a moving picture.
struct MovingFrame {
    QImage image; // for GIF at most 256 colours
    int delayMs = 100; // GIF keeps hundredths: 0 and 10 are 0 and 1 hundredth
    QPoint at {}; // GIF and APNG: where it lies on the canvas
    int dispose = 0; // APNG: 0 none, 1 background, 2 previous
    int blend = 0; // APNG: 0 source, 1 over
};

// A GIF89a of these frames on a canvas of this size, each with its own colour
// table, coded with real LZW. loops is the NETSCAPE2.0 count of repeats after
// the first play (0: for ever); -1 writes no such extension (one play).
QByteArray encodeGif(QSize canvas, const std::vector<MovingFrame>& frames, int loops = 0);
// A moving WebP (lossless) of these frames, all of the first frame's size;
// plays 0 is for ever.
QByteArray encodeMovingWebp(const std::vector<MovingFrame>& frames, int plays = 0);
// An APNG on a canvas of the first frame's size; plays 0 is for ever. The
// first frame is the still picture, or apart, when not null, is one of its own
// that is no frame of the animation.
QByteArray encodeApng(
    const std::vector<MovingFrame>& frames, int plays = 0, const QImage& apart = {});
// A moving JPEG XL (lossless) of these frames, all of the first frame's size.
QByteArray encodeMovingJxl(const std::vector<MovingFrame>& frames, int plays = 0);

} // namespace karumia::test
