// SPDX-License-Identifier: MIT
// The desktop's shared thumbnails for the cells of a folder change. They are
// looked up beside the reads by threads of their own and written by one of
// its own: a worker never touches the cache, whose storage may stop answering
// as any storage may, and a file's task only takes what a look found.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include "platform/picture/shared_thumbnails.h"

namespace karumia::browser {

// What a look found for a file before its read: its cell (null where the
// file could not be loaded before), and what its bytes must be for the cell
// to stay once they are read.
struct SharedFound {
    QImage cell;
    std::int64_t size = 0;
    QByteArray digest; // of the bytes it was made from; empty: unsaid
};

// What the making of a file's cell gets of the shared thumbnails.
struct SharedForCell {
    std::shared_ptr<const platform::SharedThumbnails> cache;
    std::optional<SharedFound> found;
};

// The digest this program notes of a file's bytes in its thumbnails.
QByteArray sharedDigest(const QByteArray& bytes);

class SharedLooks {
public:
    SharedLooks(std::shared_ptr<const platform::SharedThumbnails> cache, QStringList paths);
    // Threads of their own look up each file, those of first before the rest
    // in list order; show(i, cell) puts each trusted thumbnail's cell where
    // the list shows it ahead of the file's own result. Each ends with
    // stopped() or the last file.
    static void start(const std::shared_ptr<SharedLooks>& looks, const std::vector<int>& first,
        const QImage& tile, int threads, const std::function<void(int, const QImage&)>& show,
        const std::function<bool()>& stopped);
    // The file's task: what the look found for file i. A look under way is
    // waited for up to atMost; one not begun yet is not made.
    std::optional<SharedFound> take(int i, std::chrono::milliseconds atMost);

    const std::shared_ptr<const platform::SharedThumbnails>& cache() const { return m_cache; }

private:
    enum class State : char { NotYet, Looking, Done };
    // The look at file i, when it is still to be made: the found, and true.
    bool lookAt(int i, const QImage& tile, std::optional<SharedFound>* found);

    std::shared_ptr<const platform::SharedThumbnails> m_cache;
    const QStringList m_paths;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<State> m_state;
    std::vector<std::optional<SharedFound>> m_found;
};

// The thumbnail of a decoded picture (or the failure of a file that is none),
// written by the writer thread once it has the file's time; files changed
// since their read (another length) are left alone.
struct SharedWrite {
    QString path;
    std::int64_t size = 0;
    QByteArray digest;
    QSize original;
    QImage picture; // null: the file cannot be loaded
    int side = 0;
};
void queueSharedWrite(std::shared_ptr<const platform::SharedThumbnails> cache, SharedWrite write);
// Tests: waits until every queued write is done (false after atMost).
bool waitForSharedWrites(std::chrono::milliseconds atMost);

} // namespace karumia::browser
