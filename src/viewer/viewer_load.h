// SPDX-License-Identifier: MIT
// Loading the viewer's picture off the user-interface thread, and loading it
// ahead: a double-click on a thumbnail always begins with a press on it, so a
// decode started at that press runs while the click and the double-click come.
// The press's load is the only one: the click's preview is drawn from it, and
// the double-click's viewer takes it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QSize>
#include <QString>

#include "common/background_job.h"
#include "platform/picture/picture.h"

namespace karumia::viewer {

// The picture as the viewer draws it on a screen of screenPx device pixels: a
// JPEG that is drawn smaller comes reduced from the decoder; anything else at
// full size. nullopt: it cannot be loaded. Runs on the calling thread.
std::optional<platform::Picture> loadForScreen(const QString& key, QSize screenPx);

// The primary screen in device pixels, as the viewer measures it.
QSize primaryScreenPixels();

// The viewer's loads, each on a worker (common::BackgroundJob); the browser
// keeps one for its presses and double-clicks. A load waits for slow storage
// as long as it takes; only its decoding is bounded (common::kDecodeCeiling).
class ViewerLoad {
public:
    using Load
        = std::function<std::optional<platform::Picture>(const QString& key, QSize screenPx)>;
    using Job = common::BackgroundJob<platform::SharedPicture>;

    struct Options {
        Load load; // loadForScreen unless given
        std::function<QSize()> screen; // primaryScreenPixels unless given
        // The processor time a load's decoding may spend.
        std::chrono::nanoseconds ceiling { common::kDecodeCeiling };
    };

    ViewerLoad();
    explicit ViewerLoad(Options options);
    ~ViewerLoad();
    ViewerLoad(const ViewerLoad&) = delete;
    ViewerLoad& operator=(const ViewerLoad&) = delete;

    // Starts loading key for the screen, replacing (dropping) any earlier
    // prefetch; the press of a double-click's second click finds its key's
    // load under way and lets it go on.
    void prefetch(const QString& key);

    // The load of key for the screen, begun here if the last prefetch was of
    // another picture, as a handle of its own beside the one a double-click
    // will take: the preview's. Empty when there is no screen to load for.
    Job share(const QString& key);

    // The load of key for screenPx, running: a matching prefetch of the last
    // few seconds, or a new one. The caller waits for it, or drops it.
    Job begin(const QString& key, QSize screenPx);

private:
    Job startLoad(const QString& key, QSize screenPx) const;
    // Whether the prefetch is key's for screenPx, begun in the last few seconds.
    bool aheadIs(const QString& key, QSize screenPx) const;

    Options m_options;
    // The prefetch, for the key and screen it was started for.
    Job m_ahead;
    QString m_aheadKey;
    QSize m_aheadScreen;
    std::chrono::steady_clock::time_point m_aheadStarted;
};

} // namespace karumia::viewer
