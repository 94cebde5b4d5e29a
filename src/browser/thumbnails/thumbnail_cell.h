// SPDX-License-Identifier: MIT
// The pictures of the thumbnail list drawn here: the tile under every cell
// (ImgDisp), the invalid-picture image (ImgInvPic), and the composition of a cell.
#pragma once

#include <QImage>
#include <QRect>

#include <optional>

#include "browser/thumbnails/thumbnail_rules.h"

namespace karumia::browser {

// Both pictures are 120 x 120 logical pixels, drawn side x side device pixels
// (cellSide of the screen's ratio), so a scaled screen shows them sharp.
// A light beige rounded square with a soft shadow.
QImage thumbnailTile(int side = ThumbCellSide);
// A pink square, a crossed-out circle and the words Invalid Picture.
QImage invalidPictureImage(int side = ThumbCellSide);

// The cell as the composition boxes leave it: the tile, and on it the picture
// stretched into rect (the tile's pixels) with a single-line border of border
// pixels around it.
QImage composeCell(const QImage& tile, const QImage& picture, QRect rect, int border = 1);
// The cell of a file that cannot be loaded: the invalid-picture mark where a
// square picture would stand, at the tile's scale.
QImage invalidCell(const QImage& tile);
// Where a w x h picture stands in a cell side device pixels wide: the logical
// rectangle of cellPictureRect at the cell's scale.
std::optional<QRect> cellPictureRectAt(int width, int height, int side);
// The side of the square a picture fills inside its border, in a cell of
// side device pixels: the size its decode is asked for.
int cellInside(int side);
// Where a thumbnail stored in a file (own) stands for its picture in a cell
// side device pixels wide; nullopt unless it is big enough to fill the cell's
// picture and has the picture's shape there.
std::optional<QRect> thumbnailCellRect(QSize own, QSize picture, int side);

} // namespace karumia::browser
