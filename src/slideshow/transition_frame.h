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

// Tests: off draws every pixel one by one, as on a CPU without AVX2; true
// when eight at a time are drawn from now on.
bool setVectorCopies(bool on);

// One frame of a turning phase (1 <= k <= T) on the W x H display: the screen
// cleared to the back colour and every band of the source screen drawn where
// the band table puts it.
void drawBands(platform::HDC display, platform::HDC source, Variant variant, int k, int W, int H,
    std::int32_t backBgr);

} // namespace karumia::slideshow
