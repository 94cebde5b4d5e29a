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
#include "platform/files/regular_file.h"
#include "platform/picture/shared_thumbnails.h"

namespace karumia::browser {

// Results of one batch, put by workers in any order, taken by the UI thread in
// list order (take) or in the order they came (readyEntries).
template <typename T> class OrderedResults {
public:
    explicit OrderedResults(int count)
        : m_slots(static_cast<std::size_t>(count))
        , m_started(static_cast<std::size_t>(count))
        , m_givenUp(static_cast<std::size_t>(count))
        , m_put(static_cast<std::size_t>(count))
        , m_settled(static_cast<std::size_t>(count))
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
    }

    // Any thread. A value that comes after the UI thread gave up on it is
    // dropped: false.
    bool put(int i, T value)
    {
        std::lock_guard lock(m_mutex);
        if (m_givenUp[static_cast<std::size_t>(i)])
            return false;
        if (m_settled[static_cast<std::size_t>(i)])
            return true; // settled with the rest: its worker came too late
        bool final = true;
        if constexpr (requires { value.provisional; }) {
            final = !value.provisional; // a file's own value still follows
            if (!final && m_put[static_cast<std::size_t>(i)])
                return true; // it came already: a value shown ahead of it never replaces it
        }
        if (final)
            m_put[static_cast<std::size_t>(i)] = true;
        m_slots[static_cast<std::size_t>(i)] = std::move(value);
        m_ready.push_back(i);
        if (m_waitingFor == i || m_wakeOnAny) {
            m_waitingFor = -1;
            m_wakeOnAny = false;
            wakeUiThread();
        }
        return true;
    }

    // Any thread: every entry no final value has come for gets value, and a
    // value its worker brings later is dropped (the storage stopped answering).
    void settleTheRest(const T& value)
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            if (m_put[i] || m_givenUp[i])
                continue;
            m_put[i] = true;
            m_settled[i] = true;
            m_slots[i] = value;
            m_ready.push_back(int(i));
        }
        m_waitingFor = -1;
        m_wakeOnAny = false;
        wakeUiThread();
    }

    // UI thread: waits for entry i while handling events with flags; nullopt when
    // stillWanted() turns false during the wait (a newer rebuild took over).
    // stillWanted is asked at least every atMost, when given.
    std::optional<T> take(int i, QEventLoop::ProcessEventsFlags flags,
        const std::function<bool()>& stillWanted,
        std::optional<std::chrono::steady_clock::duration> atMost = std::nullopt)
    {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_slots[static_cast<std::size_t>(i)])
                    return takeSlot(i);
                m_waitingFor = i;
            }
            waitForEvents(flags, atMost);
            if (!stillWanted())
                return std::nullopt;
        }
    }

    // UI thread: the next put of any entry wakes the UI thread from its wait;
    // false when one came since readyEntries() was last asked (no need to wait).
    bool watchAny()
    {
        std::lock_guard lock(m_mutex);
        m_wakeOnAny = m_ready.empty();
        return m_wakeOnAny;
    }

    // UI thread: the entries put since the last call, in the order they came.
    // Their values wait in their slots for tryTake.
    std::vector<int> readyEntries()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_ready, {});
    }

    // UI thread: entry i when it is there, without waiting.
    std::optional<T> tryTake(int i)
    {
        std::lock_guard lock(m_mutex);
        if (!m_slots[static_cast<std::size_t>(i)])
            return std::nullopt;
        return takeSlot(i);
    }

    // UI thread: an entry still being decoded after more than ceiling of
    // processor time is given up: true, and the worker's result, if it ever
    // comes, is dropped. Time spent waiting for the storage does not count.
    bool giveUpIfRunaway(int i, std::chrono::nanoseconds ceiling)
    {
        std::lock_guard lock(m_mutex);
        const auto n = static_cast<std::size_t>(i);
        // The worker cannot put its value while the lock is held, so it, and
        // the clock of its thread, are still there.
        if (m_slots[n] || m_givenUp[n] || !m_started[n].valid() || m_started[n].spent() <= ceiling)
            return false;
        m_givenUp[n] = true;
        return true;
    }
    // UI thread: whether entry i is being decoded now.
    bool isBusy(int i)
    {
        std::lock_guard lock(m_mutex);
        const auto n = static_cast<std::size_t>(i);
        return !m_slots[n] && !m_givenUp[n] && m_started[n].valid();
    }

private:
    // With the lock held. The mark goes with it: its thread has left the work.
    std::optional<T> takeSlot(int i)
    {
        m_started[static_cast<std::size_t>(i)] = {};
        return std::exchange(m_slots[static_cast<std::size_t>(i)], std::nullopt);
    }
    static void wakeUiThread();
    static void waitForEvents(QEventLoop::ProcessEventsFlags flags,
        std::optional<std::chrono::steady_clock::duration> atMost = std::nullopt);

    std::mutex m_mutex;
    std::vector<std::optional<T>> m_slots;
    std::vector<common::CpuMark> m_started; // invalid: not begun
    std::vector<bool> m_givenUp;
    std::vector<bool> m_put; // a final value came, taken since or not
    std::vector<bool> m_settled; // by settleTheRest
    std::vector<int> m_ready;
    int m_waitingFor = -1;
    bool m_wakeOnAny = false;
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
    std::optional<std::uint64_t> digest; // of the bytes, where they were held whole
    // The content key of a file read whole; none for empty or unreadable files,
    // nor for those checksummed without their bytes held.
    std::optional<CellKey> key() const;
};

struct CellResult {
    CompactCell cell;
    bool fromCache = false;
    bool givenUp = false; // the invalid cell of a decode that ran away: never kept
    // The cell as made, for one the list shows: its first paint needs no
    // unpacking on the UI thread. Null for the others (they stay small).
    QImage plain {};
    // A camera's thumbnail shown before its file is read and checked: the
    // file's own result follows (the same cell, or the picture decoded).
    bool provisional = false;
};

// Makes the cell of one file on a worker (makeCell; tests put a fake in its place).
using CellMaker
    = std::function<QImage(const QString& path, const QImage& tile, const QImage& invalidCell)>;
class CheckScan;
class Looks;
struct SharedForCell;
// The same from the file's bytes (makeCellFromBytes), with the scan that
// looked at them as they were read.
using BytesCellMaker
    = std::function<QImage(const QString& path, const QByteArray& bytes, const QImage& tile,
        const QImage& invalidCell, const CheckScan* scan, const SharedForCell* shared)>;
// Reads one file whole (platform::readWholeFile; a benchmark slows it down as
// slow storage would).
using FileReader
    = std::function<platform::WholeFile(const QString& path, const platform::ReadProgress&)>;

class ReadTurns;
class WorkOrder;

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
    // in list order (or the order prefer() asks for), one at a time from slow
    // storage, as many as there are workers from fast storage;
    // checksums come as soon as a file is read, cells as they are decoded. A
    // cell in the cache under the checksum's key is not decoded again. A read
    // that makes no progress for the stall time is given up by
    // giveUpStalledReads: the file counts as one that cannot be read.
    // inSight: the files the list shows at the start, which go first; their
    // cells come unpacked as well, for their first paint.
    Files startFiles(const QStringList& paths, std::vector<int> inSight = {});
    // The files of the latest batch at these indices go next, in this order,
    // before the rest (the cells the list shows). Each call replaces the last.
    void prefer(std::vector<int> indices);
    // UI thread, from time to time during a batch of startFiles: each read that
    // has made no progress for the stall time (storage that never answers) is
    // left to finish alone, its file gets the checksum and the cell of a file
    // that cannot be read, and another read takes its place.
    void giveUpStalledReads();
    static constexpr std::chrono::seconds DefaultReadStall { 2 };
    void setReadStall(std::chrono::milliseconds stall) { m_readStall = stall; }
    void setFileReader(FileReader reader) { m_reader = std::move(reader); }
    void setBytesCellMaker(BytesCellMaker maker) { m_bytesMaker = std::move(maker); }
    // The desktop's shared thumbnails, looked up for each file of a batch of
    // startFiles before its read, and written for each cell decoded (the
    // environment's cache unless set; an empty one: none).
    void setSharedThumbnails(platform::SharedThumbnails shared);
    // Keeps a finished cell for later rebuilds (UI thread).
    void keep(const CellKey& key, const CompactCell& cell) { m_cache->insert(key, cell); }
    // UI thread: cell i of a batch, when its decoding has run past the ceiling:
    // the invalid-picture cell (givenUp), and another worker takes over the
    // rest of the batch from the one still busy with it.
    std::optional<CellResult> giveUpRunawayCell(const Cells& cells, int i);
    // Waits for cell i of a batch from startCells, giving it up as above.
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
    // Starts the workers' threads ahead of the work (at a folder change, while
    // the folder is listed), as the first files of a batch would wait for them.
    void warmUp();
    // Waits for all started work, cancelled or not (tests).
    void waitForDone() { m_pool->waitForDone(); }

private:
    struct Run;
    // How often a wait for a cell looks at the ceiling.
    static constexpr std::chrono::milliseconds kCeilingCheck { 250 };
    // How long the end waits for superseded workers before it leaves them.
    static constexpr int kLeaveWithin = 200;
    // Reads in a row given up that tell the storage itself no longer answers.
    static constexpr int kStalledReadsOfDeadStorage = 2;
    void supersede();
    // Runs work(i) for each i of indices on the workers, in that order (or the
    // one prefer() asks for), until cancelled() turns true. A few tasks that take the next index,
    // not one task per file: starting a hundred thousand tasks would hold the UI thread. count: the
    // batch's size, of which indices are the files to work on; order: one made
    // for them already, or none.
    std::shared_ptr<Run> runEach(std::vector<int> indices, std::function<bool()> cancelled,
        std::function<void(int)> work, std::shared_ptr<ReadTurns> turns, int count,
        std::shared_ptr<WorkOrder> order = {});
    void startTask(const std::shared_ptr<Run>& run);

    std::unique_ptr<QThreadPool> m_pool;
    int m_threads = 1;
    CellMaker m_maker;
    FileReader m_reader;
    BytesCellMaker m_bytesMaker;
    std::weak_ptr<ReadTurns> m_turns;
    std::weak_ptr<Looks> m_looks; // of the batch startFiles began last
    std::chrono::nanoseconds m_cellCeiling = DefaultCellCeiling;
    std::chrono::milliseconds m_readStall = DefaultReadStall;
    std::shared_ptr<Run> m_cellRun;
    // Workers still busy with a cell that was given up on; the pool has as
    // many threads more.
    std::shared_ptr<std::atomic<int>> m_busyGivenUp = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<OrderedResults<FileChecksum>> m_checksums;
    std::weak_ptr<OrderedResults<CellResult>> m_cells;
    std::shared_ptr<CellCache> m_cache; // shared with workers that may outlive the pipeline
    std::shared_ptr<const platform::SharedThumbnails> m_shared;
    QImage m_tile;
    QImage m_invalidCell;
    CompactCell m_invalidCompact; // shared by every file that cannot be loaded
};

// The cell of one file: loaded scaled down for the cell, or the invalid-picture
// mark when it cannot be loaded; at the tile's size and scale. Safe on any thread.
QImage makeCell(const QString& path, const QImage& tile, const QImage& invalidCell);
// The cell of a camera's thumbnail from the start of its file, before the check
// that it still shows the photograph: the cell makeCell gives where the check
// passes. nullopt where the file has no thumbnail that would serve.
std::optional<QImage> uncheckedExifCell(const QByteArray& start, const QImage& tile);
// The same from the file's bytes already read (for its checksum): the same
// cell. scan: the Exif check's scan of the bytes as they came, if one looked.
// shared: the desktop's thumbnails, served where one is there for the file as
// it was read, and written for a picture decoded.
QImage makeCellFromBytes(const QString& path, const QByteArray& bytes, const QImage& tile,
    const QImage& invalidCell, const CheckScan* scan = nullptr,
    const SharedForCell* shared = nullptr);

} // namespace karumia::browser
