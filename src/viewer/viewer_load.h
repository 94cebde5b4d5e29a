// SPDX-License-Identifier: MIT
// Loading the viewer's picture for a screen of sw x sh device pixels, and
// loading it ahead: a double-click on a thumbnail always begins with a press
// on it, so a decode started at that press runs beside the click's own work
// (the preview) instead of after it.
#pragma once

#include <optional>

#include <QSize>
#include <QString>

#include "platform/picture.h"

namespace karumia::viewer {

// The picture as the viewer draws it: a JPEG that is drawn smaller comes
// reduced from the decoder; anything else full size. nullopt: cannot be loaded.
std::optional<platform::Picture> loadForScreen(const QString& key, QSize screenPx);

// The primary screen in device pixels, as the viewer measures it.
QSize primaryScreenPixels();

// Starts loading key for the primary screen on a worker thread, replacing any
// earlier prefetch (one not yet started is dropped).
void PrefetchViewerPicture(const QString& key);

// The prefetched picture of key for screenPx, waiting for its decode when it
// runs; nullopt when there is none (another key or screen, not started, or
// older than a double-click could be), and the caller loads it itself. The
// boolean says whether a prefetch was used.
std::optional<std::optional<platform::Picture>> takePrefetched(const QString& key, QSize screenPx);

} // namespace karumia::viewer
