// SPDX-License-Identifier: MIT
// Where the full-size viewer draws a picture, and the reduced size a JPEG may
// be decoded at for it: rules without widgets.
#pragma once

#include <QSize>

namespace karumia::viewer {

// The design size of Pic_Tran: what is drawn when nothing could be loaded.
constexpr int kEmptyPictureSize = 57;

// A pw x ph picture on an sw x sh screen: unscaled and centred when it fits,
// otherwise stretched to w x h at x, y (which may reach outside the screen).
struct ShownPicture {
    bool scaled = false;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
ShownPicture placeShown(int sw, int sh, int pw, int ph);

// The size at which a JPEG of pw x ph, stretched to drawn, may be decoded at a
// reduced DCT scale M/8 with the decoder's own pixels (no smoothing after): the
// smallest such size that still covers drawn. Empty when only the full size
// serves (the picture is not drawn smaller, or M/8 of it is no whole size).
QSize reducedDecodeSize(QSize picture, QSize drawn);

} // namespace karumia::viewer
