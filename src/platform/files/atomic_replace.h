// SPDX-License-Identifier: MIT
// A file replaced at once: a reader sees the old file or the whole new one,
// and a process killed at any moment leaves one of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>

namespace karumia::platform {

// All of size bytes to fd, a write interrupted by a signal tried again; false
// on any failure.
bool writeAll(int fd, const char* data, std::int64_t size);

struct ReplaceOptions {
    bool sync = false; // the new contents on the disk before the rename
    std::optional<unsigned> mode; // the permissions the new file takes; else 0666 less the umask
};

// Replaces the file at target (in the file system's bytes; links followed by
// the caller) with what fill writes into the descriptor it is given. The new
// file is written without a name in target's folder, then linked under the
// hidden name ".NAME.new" and renamed over target: a kill leaves at most that
// name, which the next replace clears. Where the file system has no files
// without a name, a named temporary file beside target. false, with errno,
// when anything fails; target is then as it was.
bool replaceFile(const QByteArray& target, const std::function<bool(int fd)>& fill,
    const ReplaceOptions& options = {});

} // namespace karumia::platform
