// SPDX-License-Identifier: MIT
// Composing one screen of the show: a picture file placed on a canvas.
#pragma once

#include <cstdint>

#include <QString>

#include "platform/gdi/gdi.h"

namespace karumia::slideshow {

struct ComposedPicture {
    bool loaded = false;
    double PicW = 0; // full size of the picture, whatever size it was decoded at
    double PicH = 0;
};

// Draws the picture at path on the W x H canvas, centred, scaled down by its
// longer side when it does not fit; the canvas is expected cleared. Draws
// nothing for a file that is not a picture. reference is the DC that the
// picture's own memory DC is made compatible with.
ComposedPicture composePicture(platform::HDC canvas, int W, int H, const QString& path,
    platform::HDC reference, std::int32_t backColor);

} // namespace karumia::slideshow
