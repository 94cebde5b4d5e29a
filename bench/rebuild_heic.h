// SPDX-License-Identifier: MIT
// A folder of 12-megapixel HEIC photographs as phones store them: a grid of
// 512-pixel tiles and a 320 x 240 thumbnail item, some turned on showing.
#pragma once

#include <QString>

namespace karumia::bench {

// Names h000.heic on; every picture different.
bool makeHeicFolder(const QString& folder, int count);

} // namespace karumia::bench
