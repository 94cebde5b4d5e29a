// SPDX-License-Identifier: MIT
// The pictures of the thumbnail list drawn here: the tile under every cell
// (ImgDisp), the invalid-picture image (ImgInvPic), and the composition of a cell.
#pragma once

#include <QImage>
#include <QRect>

namespace karumia::browser {

// 120 x 120: a light beige rounded square with a soft shadow.
QImage thumbnailTile();
// 120 x 120: a pink square, a crossed-out circle and the words Invalid Picture.
QImage invalidPictureImage();

// The cell as the composition boxes leave it: the tile, and on it the picture
// stretched into rect with a one-pixel single-line border around it.
QImage composeCell(const QImage& tile, const QImage& picture, QRect rect);
// The cell of a file that cannot be loaded: the invalid-picture mark where a
// square picture would stand.
QImage invalidCell(const QImage& tile);

} // namespace karumia::browser
