// SPDX-License-Identifier: MIT
// The icon of a thumbnail list item, made from its compact cell when the list
// paints it. Only the icons painted lately are kept as pixmaps, so a folder of
// any size holds a screenful or two of them.
#pragma once

#include <QIcon>

#include "browser/thumbnails/compact_cell.h"

namespace karumia::browser {

// 120 x 120 logical pixels whatever the cell's side: a cell drawn for a
// scaled screen (240 device pixels at 2) shows one of its pixels on each of
// the screen's.
QIcon cellIcon(const CompactCell& cell);
// Keeps plain, the cell as it was made, as the pixmap the cell's icon paints
// with (GUI thread): a cell coming into sight is shown without unpacking it.
void seedCellIcon(const CompactCell& cell, const QImage& plain);

// The pixmaps kept for painting, counted in cells of 120 x 120 pixels: 512 of
// them at scale 1, a quarter as many at 2, the same memory.
constexpr int CellIconPixmaps = 512;

} // namespace karumia::browser
