// SPDX-License-Identifier: MIT
// Loading the viewer's picture off the user-interface thread, and loading it
// ahead: a double-click on a thumbnail always begins with a press on it, so a
// decode started at that press runs beside the click's own work (the preview)
// instead of after it.
#pragma once

#include <chrono>
#include <optional>

#include <QSize>
#include <QString>

#include "platform/picture.h"

namespace karumia::viewer {

// The picture as the viewer draws it on a screen of screenPx device pixels: a
// JPEG that is drawn smaller comes reduced from the decoder; anything else at
// full size. nullopt: it cannot be loaded. Runs on the calling thread.
std::optional<platform::Picture> loadForScreen(const QString& key, QSize screenPx);

// The primary screen in device pixels, as the viewer measures it.
QSize primaryScreenPixels();

// Starts loading key for the primary screen on a worker thread, replacing any
// earlier prefetch (one not yet started is dropped).
void PrefetchViewerPicture(const QString& key);

// loadForScreen done on a worker thread, taking over a matching prefetch of the
// last few seconds. While it waits, the user-interface thread goes on with its
// other events (paints, timers), but not with user input, which waits for the window.
// A load that has not ended within its budget (2 s) gives nullopt; its worker
// finishes alone and its result is dropped.
std::optional<platform::Picture> loadViewerPicture(const QString& key, QSize screenPx);
// Tests: another budget.
void setViewerLoadBudget(std::chrono::milliseconds budget);
// Whether a load (given up on, or loaded ahead) still runs on a worker.
bool viewerLoadsRunning();

} // namespace karumia::viewer
