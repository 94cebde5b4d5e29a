// SPDX-License-Identifier: MIT
// The desktop's shared thumbnails in the rebuild benchmark: a first visit of
// the camera folder without Exif thumbnails with the cache off and on (writing
// its thumbnails), and a revisit by a window that has seen nothing yet, as a
// new start would, its cells coming from the thumbnails before the reads.
#pragma once

#include <QString>

namespace karumia::bench {

// Prints `rebuild_shared files=... off_s=... first_s=... revisit_cells_s=...
// revisit_s=... written=...`; the cache lives under work.
void runSharedThumbnails(const QString& work, const QString& folder);

} // namespace karumia::bench
