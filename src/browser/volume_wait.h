// SPDX-License-Identifier: MIT
// A question to a volume that may never answer, asked from the window: the
// window waits a short while, then goes on handling events until the answer
// or the time limit, whichever comes first.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QString>

namespace karumia::browser {

// question() runs on a thread of its own; its answer, or nullopt when it did
// not come within limit (or an earlier question about volume is still
// unanswered). A handler run during the wait may have changed the window;
// once wanted() (when given) turns false the wait ends at once, with nullopt.
std::optional<bool> askInTime(const QString& volume, std::function<bool()> question,
    std::chrono::milliseconds limit, const std::function<bool()>& wanted = {});

// The mount point that holds folder, from the mount table.
QString volumeOf(const QString& folder);

} // namespace karumia::browser
