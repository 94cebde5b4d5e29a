// SPDX-License-Identifier: MIT
// Where the CPU of a checked Exif cell goes: the thumbnail's own decode, the
// read of the file, the partial decode of the photograph and the comparison,
// each timed alone over the camera pictures of a folder.
#pragma once

#include <QStringList>

namespace karumia::bench {

// Prints one `exif_parts ...` line: the milliseconds of CPU per file of each
// step, on this thread, each step over all paths (rounds times).
void printExifParts(const QStringList& paths, int rounds);

} // namespace karumia::bench
