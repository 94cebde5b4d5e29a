// SPDX-License-Identifier: MIT
// The preview's picture decoded on a worker (common::BackgroundJob), so that no
// file holds the window: a slow file or a big picture is waited for as long as
// it takes (a newer click drops it at once); only a decode that runs past its
// ceiling of processor time counts as "cannot be loaded", its worker left to
// finish alone, its result dropped. The browser hands it the load its press
// began for the full-size view, so that one decode serves both.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QString>

#include "common/background_job.h"
#include "platform/picture/picture.h"

namespace karumia::browser {

class PreviewDecoder {
public:
    using Picture = platform::Picture;
    using Job = common::BackgroundJob<platform::SharedPicture>;
    using Decode = std::function<std::optional<Picture>(const QString&)>;
    // A load of the path under way elsewhere, shared; an empty job if none.
    using Shared = std::function<Job(const QString&)>;
    using Done = std::function<void(platform::SharedPicture)>;

    struct Options {
        Shared shared; // tried first, when given
        Decode decode; // the picture loader unless given
        // The processor time the decode may spend.
        std::chrono::nanoseconds ceiling { common::kDecodeCeiling };
        // How long start() waits for the decode itself: a common picture is
        // then shown by the click at once, as before.
        std::chrono::milliseconds wait { 150 };
    };

    PreviewDecoder();
    explicit PreviewDecoder(Options options);
    ~PreviewDecoder();
    PreviewDecoder(const PreviewDecoder&) = delete;
    PreviewDecoder& operator=(const PreviewDecoder&) = delete;

    // Starts the decode of path and drops any earlier one still pending. done
    // runs inside start() when the decode ends within the wait (the options'
    // unless given), else inside a later poll(): with the picture, or with
    // none when it cannot be loaded.
    void start(const QString& path, Done done,
        std::optional<std::chrono::milliseconds> wait = std::nullopt);
    // Hands a finished or runaway decode to its done; true while one is still
    // pending afterwards.
    bool poll();
    bool pending() const { return m_job.valid(); }
    // Drops the pending decode; its done never runs.
    void cancel();

private:
    void finish(platform::SharedPicture picture);

    Options m_options;
    Job m_job;
    Done m_done;
};

} // namespace karumia::browser
