// SPDX-License-Identifier: MIT
// One transition frame drawn in a single pass over the rows: the same pixels
// as clearing the screen and then one nearest-neighbour StretchBlt per band,
// without sweeping the whole screen once per band.
#pragma once

#include <span>

#include <QImage>

#include "platform/gdi/gdi.h"
#include "slideshow/transition_geometry.h"

namespace karumia::slideshow {

struct BandCopy {
    BandRect to;
    BandRect from;
};

// Fills dst with background and draws the copies in order, each sampling the
// source pixel under the centre of every destination pixel, as the gdi
// layer's StretchBlt does. Returns false, having drawn nothing, for what it
// does not handle (other pixel formats, the same image, mirrored or
// out-of-source copies); the caller then draws the frame call by call.
bool composeFrame(
    QImage& dst, const QImage& src, std::span<const BandCopy> copies, QRgb background);

// The widest copies the frames draw with: one pixel at a time, eight (AVX2),
// or sixteen (AVX-512). Each CPU runs the widest it has.
enum class FrameCopies { Singles, Avx2, Avx512 };
// Tests and benchmarks: draw with at most widest from now on, as on a CPU
// that has no wider; true when the CPU runs widest itself.
bool setFrameCopies(FrameCopies widest);

// One frame of a turning phase (1 <= k <= T) on the W x H display: the screen
// cleared to the back colour and every band of the source screen drawn where
// the band table puts it.
void drawBands(platform::HDC display, platform::HDC source, Variant variant, int k, int W, int H,
    std::int32_t backBgr);

} // namespace karumia::slideshow
