// SPDX-License-Identifier: MIT
// The screen a benchmark's windows stand on: an offscreen screen of a chosen
// size, set up before the application object is made.
#pragma once

#include <QString>

namespace karumia::bench {

// Points the offscreen platform at a screen of width x height pixels, its
// description written into folder; false when it cannot be written.
bool useOffscreenScreen(const QString& folder, int width, int height);

} // namespace karumia::bench
