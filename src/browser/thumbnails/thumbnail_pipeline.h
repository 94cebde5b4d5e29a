// SPDX-License-Identifier: MIT
// The heavy work of a rebuild on worker threads: the checksum of every file and
// the cell of every picture, handed to the UI thread in list order. The UI
// thread keeps handling events while it waits, and may abandon a batch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QEventLoop>
#include <QImage>
#include <QStringList>
#include <QThreadPool>

#include "browser/thumbnails/thumbnail_cache.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/background_job.h"
#include "platform/regular_file.h"

namespace karumia::browser {

// Results of one batch, put by workers in any order, taken by the UI thread in order.
template <typename T> class OrderedResults {
public:
    explicit OrderedResults(int count)
        : m_slots(static_cast<std::size_t>(count))
        , m_started(static_cast<std::size_t>(count))
        , m_givenUp(static_cast<std::size_t>(count))
    {
    }

    int count() const { return static_cast<int>(m_slots.size()); }
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

    // The worker's thread: it begins decoding entry i; the ceiling counts
    // the processor time it spends from here.
    void started(int i)
    {
        const common::CpuMark mark = common::CpuMark::here();
        std::lock_guard lock(m_mutex);
        m_started[static_cast<std::size_t>(i)] = mark;
        // A UI thread already waiting for this entry waits without a time limit
        // until now: wake it, so it starts checking the ceiling.
        if (m_waitingFor == i)
            wakeUiThread();
    }

    // Any thread. A value that comes after the UI thread gave up on it is
    // dropped: false.
    bool put(int i, T value)
    {
        std::lock_guard lock(m_mutex);
        if (m_givenUp[static_cast<std::size_t>(i)])
            return false;
        m_slots[static_cast<std::size_t>(i)] = std::move(value);
        if (m_waitingFor == i) {
            m_waitingFor = -1;
            wakeUiThread();
        }
        return true;
    }

    // UI thread: waits for entry i while handling events with flags; nullopt when
    // stillWanted() turns false during the wait (a newer rebuild took over).
    std::optional<T> take(
        int i, QEventLoop::ProcessEventsFlags flags, const std::function<bool()>& stillWanted)
    {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                auto& slot = m_slots[static_cast<std::size_t>(i)];
                if (slot)
                    return std::exchange(slot, std::nullopt);
                m_waitingFor = i;
            }
            waitForEvents(flags);
            if (!stillWanted())
                return std::nullopt;
        }
    }

    // UI thread: a put of entry i wakes the UI thread from a wait on another batch.
    void watch(int i)
    {
        std::lock_guard lock(m_mutex);
        m_waitingFor = i;
    }

    // UI thread: entry i when it is there, without waiting.
    std::optional<T> tryTake(int i)
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_slots[static_cast<std::size_t>(i)];
        if (!slot)
            return std::nullopt;
        return std::exchange(slot, std::nullopt);
    }

    // As take(), but an entry whose decoding has spent more than ceiling of
    // processor time is given up: late comes back in its place (the file
    // "cannot be loaded"), and the worker's result, if it ever comes, is
    // dropped. Time spent waiting for the storage does not count.
    std::optional<T> take(int i, QEventLoop::ProcessEventsFlags flags,
        const std::function<bool()>& stillWanted, std::chrono::nanoseconds ceiling, const T& late,
        bool* gaveUp)
    {
        for (;;) {
            bool busy = false;
            {
                std::lock_guard lock(m_mutex);
                auto& slot = m_slots[static_cast<std::size_t>(i)];
                if (slot)
                    return std::exchange(slot, std::nullopt);
                // The worker cannot put its value while the lock is held, so
                // it, and the clock of its thread, are still there.
                const common::CpuMark& mark = m_started[static_cast<std::size_t>(i)];
                if (mark.valid()) {
                    if (mark.spent() > ceiling) {
                        m_givenUp[static_cast<std::size_t>(i)] = true;
                        *gaveUp = true;
                        return late;
                    }
                    busy = true;
                }
                m_waitingFor = i;
            }
            waitForEvents(flags,
                busy ? std::optional<std::chrono::steady_clock::duration>(kCeilingCheck)
                     : std::nullopt);
            if (!stillWanted())
                return std::nullopt;
        }
    }

private:
    static void wakeUiThread();
    static void waitForEvents(QEventLoop::ProcessEventsFlags flags,
        std::optional<std::chrono::steady_clock::duration> atMost = std::nullopt);

    std::mutex m_mutex;
    std::vector<std::optional<T>> m_slots;
    std::vector<common::CpuMark> m_started; // invalid: not begun
    static constexpr std::chrono::milliseconds kCeilingCheck { 250 };
    std::vector<bool> m_givenUp;
    int m_waitingFor = -1;
    std::atomic<bool> m_cancelled = false;
};

void postWakeUp();
// Handles events until one comes (a wake-up or anything else), or atMost has passed.
void waitForEventsOrWakeUp(QEventLoop::ProcessEventsFlags flags,
    std::optional<std::chrono::steady_clock::duration> atMost = std::nullopt);

template <typename T> void OrderedResults<T>::wakeUiThread()
{
    postWakeUp();
}

template <typename T>
void OrderedResults<T>::waitForEvents(
    QEventLoop::ProcessEventsFlags flags, std::optional<std::chrono::steady_clock::duration> atMost)
{
    waitForEventsOrWakeUp(flags, atMost);
}

struct FileChecksum {
    ChecksumResult result;
    std::int64_t size = -1; // the length the checksum covers
    // The content key of a file read to its end; none for empty or unreadable files.
    std::optional<CellKey> key() const;
};

struct CellResult {
    CompactCell cell;
    bool fromCache = false;
    bool givenUp = false; // the invalid cell of a decode that ran away: never kept
};

// Makes the cell of one file on a worker (makeCell; tests put a fake in its place).
using CellMaker
    = std::function<QImage(const QString& path, const QImage& tile, const QImage& invalidCell)>;
// The same from the file's bytes (makeCellFromBytes).
using BytesCellMaker = std::function<QImage(
    const QString& path, const QByteArray& bytes, const QImage& tile, const QImage& invalidCell)>;
// Reads one file whole (platform::readWholeFile; a benchmark slows it down as
// slow storage would).
using FileReader
    = std::function<platform::WholeFile(const QString& path, const platform::ReadProgress&)>;

class ThumbnailPipeline {
public:
    // The processor time one cell's decoding may spend before it is given up
    // as "cannot be loaded"; waiting for slow storage does not count.
    static constexpr std::chrono::nanoseconds DefaultCellCeiling { common::kDecodeCeiling };

    // threads 0: one per processor.
    explicit ThumbnailPipeline(int threads = 0,
        std::int64_t cacheBudgetBytes = CellCache::DefaultBudgetBytes, CellMaker maker = {});
    // Does not wait for a decode that was given up on: it may run for minutes,
    // and holds nothing of the pipeline's.
    ~ThumbnailPipeline();

    using Checksums = std::shared_ptr<OrderedResults<FileChecksum>>;
    using Cells = std::shared_ptr<OrderedResults<CellResult>>;
    struct Files {
        Checksums sums;
        Cells cells;
    };

    // Each start gives up the batches started before it: a rebuild reads only
    // its own files, and one that is superseded leaves the workers at once.
    // The checksum of each file by the CRC-32 engine, one engine per worker.
    Checksums startChecksums(const QStringList& paths);
    // The cell of each file; where a key is known and its cell is in the cache
    // the cell is there at once and the file is not read again.
    Cells startCells(const QStringList& paths, const std::vector<std::optional<CellKey>>& keys);
    // Each file read once, whole: its checksum (as startChecksums gives it) and
    // then its cell (as startCells gives it) from the same bytes. The reads go
    // in list order, a few at a time; checksums come as soon as a file is read,
    // cells as they are decoded (takeCell). A cell in the cache under the
    // checksum's key is not decoded again.
    Files startFiles(const QStringList& paths);
    void setFileReader(FileReader reader) { m_reader = std::move(reader); }
    void setBytesCellMaker(BytesCellMaker maker) { m_bytesMaker = std::move(maker); }
    // Keeps a finished cell for later rebuilds (UI thread).
    void keep(const CellKey& key, const CompactCell& cell) { m_cache->insert(key, cell); }
    // Takes cell i of a batch from startCells: a file whose decoding runs past
    // the ceiling gets the invalid-picture cell (givenUp), and another worker
    // takes over the rest of the batch from the one still busy with it.
    std::optional<CellResult> takeCell(const Cells& cells, int i,
        QEventLoop::ProcessEventsFlags flags, const std::function<bool()>& stillWanted);
    void setCellCeiling(std::chrono::nanoseconds ceiling) { m_cellCeiling = ceiling; }

    // The cells' side in device pixels (cellSide of the list's screen); cells
    // of another side are made afresh, and the cache lets go of them.
    void setCellSide(int side);
    int cellSide() const { return m_tile.width(); }

    CellCache& cache() { return *m_cache; }
    const QImage& tile() const { return m_tile; }
    const CompactCell& invalidCompactCell() const { return m_invalidCompact; }
    // Waits for all started work, cancelled or not (tests).
    void waitForDone() { m_pool->waitForDone(); }

private:
    struct Run;
    class ReadTurns;
    static constexpr int kReadsAtOnce = 1;
    // How long the end waits for superseded workers before it leaves them.
    static constexpr int kLeaveWithin = 200;
    void supersede();
    // Runs work(i) for each i of indices on the workers, in that order, until
    // cancelled() turns true. A few tasks that take the next index, not one
    // task per file: starting a hundred thousand tasks would hold the UI thread.
    std::shared_ptr<Run> runEach(std::vector<int> indices, std::function<bool()> cancelled,
        std::function<void(int)> work, std::shared_ptr<ReadTurns> turns = {});
    void startTask(const std::shared_ptr<Run>& run);

    std::unique_ptr<QThreadPool> m_pool;
    int m_threads = 1;
    CellMaker m_maker;
    FileReader m_reader;
    BytesCellMaker m_bytesMaker;
    std::weak_ptr<ReadTurns> m_turns;
    std::chrono::nanoseconds m_cellCeiling = DefaultCellCeiling;
    std::shared_ptr<Run> m_cellRun;
    // Workers still busy with a cell that was given up on; the pool has as
    // many threads more.
    std::shared_ptr<std::atomic<int>> m_busyGivenUp = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<OrderedResults<FileChecksum>> m_checksums;
    std::weak_ptr<OrderedResults<CellResult>> m_cells;
    std::shared_ptr<CellCache> m_cache; // shared with workers that may outlive the pipeline
    QImage m_tile;
    QImage m_invalidCell;
    CompactCell m_invalidCompact; // shared by every file that cannot be loaded
};

// The cell of one file: loaded scaled down for the cell, or the invalid-picture
// mark when it cannot be loaded; at the tile's size and scale. Safe on any thread.
QImage makeCell(const QString& path, const QImage& tile, const QImage& invalidCell);
// The same from the file's bytes already read (for its checksum): the same cell.
QImage makeCellFromBytes(
    const QString& path, const QByteArray& bytes, const QImage& tile, const QImage& invalidCell);

} // namespace karumia::browser
