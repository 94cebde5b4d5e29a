// SPDX-License-Identifier: MIT
// The heavy work of a rebuild on worker threads: the checksum of every file and
// the cell of every picture, handed to the UI thread in list order. The UI
// thread keeps handling events while it waits, and may abandon a batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QEventLoop>
#include <QImage>
#include <QStringList>
#include <QThreadPool>

#include "browser/thumbnails/thumbnail_cache.h"
#include "browser/thumbnails/thumbnail_rules.h"

namespace karumia::browser {

// Results of one batch, put by workers in any order, taken by the UI thread in order.
template <typename T>
class OrderedResults {
public:
    explicit OrderedResults(int count) : m_slots(static_cast<std::size_t>(count)) { }

    int count() const { return static_cast<int>(m_slots.size()); }
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

    // Any thread.
    void put(int i, T value)
    {
        std::lock_guard lock(m_mutex);
        m_slots[static_cast<std::size_t>(i)] = std::move(value);
        if (m_waitingFor == i) {
            m_waitingFor = -1;
            wakeUiThread();
        }
    }

    // UI thread: waits for entry i while handling events with flags; nullopt when
    // stillWanted() turns false during the wait (a newer rebuild took over).
    std::optional<T> take(int i, QEventLoop::ProcessEventsFlags flags,
                          const std::function<bool()>& stillWanted)
    {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                auto& slot = m_slots[static_cast<std::size_t>(i)];
                if (slot) {
                    std::optional<T> value = std::move(slot);
                    slot.reset();
                    return value;
                }
                m_waitingFor = i;
            }
            waitForEvents(flags);
            if (!stillWanted())
                return std::nullopt;
        }
    }

private:
    static void wakeUiThread();
    static void waitForEvents(QEventLoop::ProcessEventsFlags flags);

    std::mutex m_mutex;
    std::vector<std::optional<T>> m_slots;
    int m_waitingFor = -1;
    std::atomic<bool> m_cancelled = false;
};

void postWakeUp();
void waitForEventsOrWakeUp(QEventLoop::ProcessEventsFlags flags);

template <typename T>
void OrderedResults<T>::wakeUiThread()
{
    postWakeUp();
}

template <typename T>
void OrderedResults<T>::waitForEvents(QEventLoop::ProcessEventsFlags flags)
{
    waitForEventsOrWakeUp(flags);
}

struct FileChecksum {
    ChecksumResult result;
    std::int64_t size = -1; // the length the checksum covers
    // The content key of a file read to its end; none for empty or unreadable files.
    std::optional<CellKey> key() const;
};

struct CellResult {
    QImage cell;
    bool fromCache = false;
};

class ThumbnailPipeline {
public:
    // threads 0: one per processor.
    explicit ThumbnailPipeline(int threads = 0, std::int64_t cacheBudgetBytes = CellCache::DefaultBudgetBytes);
    ~ThumbnailPipeline();

    using Checksums = std::shared_ptr<OrderedResults<FileChecksum>>;
    using Cells = std::shared_ptr<OrderedResults<CellResult>>;

    // Each start gives up the batches started before it: a rebuild reads only
    // its own files, and one that is superseded leaves the workers at once.
    // The checksum of each file by the CRC-32 engine, one engine per worker.
    Checksums startChecksums(const QStringList& paths);
    // The cell of each file; where a key is known and its cell is in the cache
    // the cell is there at once and the file is not read again.
    Cells startCells(const QStringList& paths, const std::vector<std::optional<CellKey>>& keys);
    // Keeps a finished cell for later rebuilds (UI thread).
    void keep(const CellKey& key, const QImage& cell) { m_cache.insert(key, cell); }

    CellCache& cache() { return m_cache; }
    const QImage& tile() const { return m_tile; }
    // Waits for all started work, cancelled or not (tests, shutdown).
    void waitForDone() { m_pool.waitForDone(); }

private:
    void supersede();

    QThreadPool m_pool;
    std::weak_ptr<OrderedResults<FileChecksum>> m_checksums;
    std::weak_ptr<OrderedResults<CellResult>> m_cells;
    CellCache m_cache;
    QImage m_tile;
    QImage m_invalidCell;
};

// The cell of one file: loaded scaled down for the cell, or the invalid-picture
// mark when it cannot be loaded. Safe on any thread.
QImage makeCell(const QString& path, const QImage& tile, const QImage& invalidCell);

} // namespace karumia::browser
