// SPDX-License-Identifier: MIT
// A folder of 12-megapixel HEIC photographs as phones store them: a grid of
// 512-pixel tiles and a 320 x 240 thumbnail item, some turned on showing.
#pragma once

#include <QString>

namespace karumia::bench {

// Names h000.heic on; every picture different. Without thumbnails, each
// picture's cell is decoded from the picture itself, as for a phone whose
// thumbnail item the check does not take.
bool makeHeicFolder(const QString& folder, int count, bool thumbnails = true);

} // namespace karumia::bench
