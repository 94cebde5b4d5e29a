// SPDX-License-Identifier: MIT
// The icon of a thumbnail list item, made from its compact cell when the list
// paints it. Only the icons painted lately are kept as pixmaps, so a folder of
// any size holds a screenful or two of them.
#pragma once

#include <QIcon>

#include "browser/thumbnails/compact_cell.h"

namespace karumia::browser {

// ratio: device pixels per logical pixel of the list that shows it.
QIcon cellIcon(const CompactCell& cell, qreal ratio = 1);

// The most pixmaps kept for painting.
constexpr int CellIconPixmaps = 512;

} // namespace karumia::browser
