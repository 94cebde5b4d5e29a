// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_pipeline.h"

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "browser/thumbnails/file_looks.h"
#include "browser/thumbnails/shared_cells.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/whole_read.h"
#include "browser/thumbnails/work_order.h"
#include "common/background_job.h"
#include "common/karumia_crc.h"
#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/sandbox/decoder_pool.h"

namespace karumia::browser {

void postWakeUp()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

void waitForEventsOrWakeUp(
    QEventLoop::ProcessEventsFlags flags, std::optional<std::chrono::steady_clock::duration> atMost)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (atMost && app) {
        // One timer, restarted for each wait: a pass waits once per file.
        static QPointer<QTimer> alarm;
        if (!alarm) {
            alarm = new QTimer(app);
            alarm->setSingleShot(true);
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*atMost).count();
        alarm->start(int(std::clamp<qint64>(ms, 1, 60000)));
    }
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

std::optional<CellKey> FileChecksum::key() const
{
    if (const auto* value = std::get_if<std::int32_t>(&result); value && size > 0 && digest)
        return CellKey { static_cast<std::uint32_t>(*value), size, *digest };
    return std::nullopt;
}

ThumbnailPipeline::ThumbnailPipeline(int threads, std::int64_t cacheBudgetBytes, CellMaker maker)
    : m_pool(std::make_unique<QThreadPool>())
    , m_threads(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
    , m_maker(maker ? std::move(maker) : CellMaker(makeCell))
    , m_reader([](const QString& path, const platform::ReadProgress& progress) {
        return platform::readWholeFile(path, progress, platform::kWholeReadLimit, takeSpare());
    })
    , m_bytesMaker(makeCellFromBytes)
    , m_cache(std::make_shared<CellCache>(cacheBudgetBytes))
    , m_shared(std::make_shared<const platform::SharedThumbnails>(
          platform::SharedThumbnails::fromEnvironment()))
    , m_tile(thumbnailTile())
    , m_invalidCell(invalidCell(m_tile))
    , m_invalidCompact(m_invalidCell)
{
    m_pool->setMaxThreadCount(m_threads);
    m_pool->setExpiryTimeout(30000);
    warmUp();
}

void ThumbnailPipeline::warmUp()
{
    // Each task waits, briefly, until all have begun, so that each is on a
    // thread of its own and none is reused before the rest are made.
    // Only an idle pool: work under way has its threads.
    const int missing = m_threads;
    if (m_pool->activeThreadCount() > 0)
        return;
    struct Gate {
        std::mutex mutex;
        std::condition_variable all;
        int begun = 0;
    };
    auto gate = std::make_shared<Gate>();
    for (int t = 0; t < missing; ++t)
        m_pool->start([gate, missing] {
            std::unique_lock lock(gate->mutex);
            if (++gate->begun == missing)
                gate->all.notify_all();
            else
                gate->all.wait_for(
                    lock, std::chrono::milliseconds(20), [&] { return gate->begun >= missing; });
        });
}

ThumbnailPipeline::~ThumbnailPipeline()
{
    supersede();
    // A superseded worker leaves at its next file; one in a read of a file that
    // never answers (a dead network mount) or in a decode given up on does not.
    // Waiting for them here (the pool's destructor) could hold the window's
    // close, and the program's end, for minutes or for ever: a thread of its
    // own waits.
    if (*m_busyGivenUp > 0 || !m_pool->waitForDone(kLeaveWithin)) {
        qCDebug(lcThumbs) << "leaving workers in a read or a decode given up on to finish alone";
        // Counted as still running, so the program's end does not tear the
        // libraries down under them.
        auto mark = std::make_shared<common::StillRunning>();
        std::thread([pool = std::move(m_pool), mark]() mutable {
            pool->waitForDone();
            pool.reset();
        }).detach();
        return;
    }
    m_pool->waitForDone();
}

void ThumbnailPipeline::setCellSide(int side)
{
    if (side <= 0 || side == m_tile.width())
        return;
    supersede();
    m_cache->clear();
    m_tile = thumbnailTile(side);
    m_invalidCell = invalidCell(m_tile);
    m_invalidCompact = CompactCell(m_invalidCell);
}

void ThumbnailPipeline::supersede()
{
    if (auto batch = m_checksums.lock())
        batch->cancel();
    if (auto batch = m_cells.lock())
        batch->cancel();
    m_cellRun.reset();
    m_turns.reset();
    m_pool->clear();
    m_pool->setMaxThreadCount(m_threads + *m_busyGivenUp);
}

struct ThumbnailPipeline::Run {
    std::shared_ptr<WorkOrder> order;
    std::function<bool()> cancelled;
    std::function<void(int)> work;
    std::shared_ptr<ReadTurns> turns; // none: the work reads as it likes
};

std::shared_ptr<ThumbnailPipeline::Run> ThumbnailPipeline::runEach(std::vector<int> indices,
    std::function<bool()> cancelled, std::function<void(int)> work,
    std::shared_ptr<ReadTurns> turns, int count, std::shared_ptr<WorkOrder> order)
{
    auto run = std::make_shared<Run>();
    run->turns = std::move(turns);
    const std::size_t tasks = std::min<std::size_t>(std::size_t(m_threads), indices.size());
    run->order = order ? std::move(order) : std::make_shared<WorkOrder>(std::move(indices), count);
    run->cancelled = std::move(cancelled);
    run->work = std::move(work);
    for (std::size_t t = 0; t < tasks; ++t)
        startTask(run);
    return run;
}

void ThumbnailPipeline::startTask(const std::shared_ptr<Run>& run)
{
    m_pool->start([run] {
        while (!run->cancelled()) {
            const int i
                = run->turns ? run->turns->begin(*run->order, run->cancelled) : run->order->next();
            if (i < 0)
                return;
            run->work(i); // ends its turn once it has read
        }
    });
}

void ThumbnailPipeline::prefer(std::vector<int> indices)
{
    if (m_cellRun)
        m_cellRun->order->prefer(std::move(indices));
}

std::optional<CellResult> ThumbnailPipeline::giveUpRunawayCell(const Cells& cells, int i)
{
    if (!cells->giveUpIfRunaway(i, m_cellCeiling))
        return std::nullopt;
    qCDebug(lcThumbs)
        << "cell" << i << "given up after"
        << std::chrono::duration_cast<std::chrono::milliseconds>(m_cellCeiling).count()
        << "ms of decoding";
    ++*m_busyGivenUp;
    m_pool->setMaxThreadCount(m_pool->maxThreadCount() + 1);
    if (m_cellRun && m_cells.lock() == cells)
        startTask(m_cellRun);
    return CellResult { m_invalidCompact, false, true };
}

std::optional<CellResult> ThumbnailPipeline::takeCell(const Cells& cells, int i,
    QEventLoop::ProcessEventsFlags flags, const std::function<bool()>& stillWanted)
{
    for (;;) {
        if (std::optional<CellResult> cell = cells->tryTake(i))
            return cell;
        if (std::optional<CellResult> late = giveUpRunawayCell(cells, i))
            return late;
        cells->readyEntries(); // taken by index here
        if (cells->watchAny())
            waitForEventsOrWakeUp(flags, kCeilingCheck);
        if (!stillWanted())
            return std::nullopt;
    }
}

void ThumbnailPipeline::giveUpStalledReads()
{
    const std::shared_ptr<ReadTurns> turns = m_turns.lock();
    const auto sums = m_checksums.lock();
    const auto cells = m_cells.lock();
    if (!turns || !sums || !cells || sums->isCancelled())
        return;
    for (const int i : turns->giveUpStalled(m_readStall)) {
        qCDebug(lcThumbs) << "read of file" << i << "given up: no progress for"
                          << m_readStall.count() << "ms";
        // Its worker stays in the read: one more takes its place.
        m_pool->setMaxThreadCount(m_pool->maxThreadCount() + 1);
        if (m_cellRun)
            startTask(m_cellRun);
        if (i >= sums->count()) { // a look at a file's start: the file is not read again
            if (const std::shared_ptr<Looks> looks = m_looks.lock())
                looks->givenUp(i - sums->count());
            continue;
        }
        putGivenUp(*sums, *cells, i, m_invalidCompact);
    }
    // Two reads in a row that stopped answering: the storage itself no longer
    // answers (a share whose server is gone). The rest of the folder is given
    // up at once, rather than one more file every 2 s.
    if (turns->givenUpInARow() >= kStalledReadsOfDeadStorage) {
        qCDebug(lcThumbs) << "the storage does not answer: the rest of the folder is given up";
        FileChecksum unread;
        unread.result = common::CrcValue(QStringLiteral("00000000"));
        sums->settleTheRest(unread);
        cells->settleTheRest(CellResult { m_invalidCompact, false, true });
        sums->cancel(); // the workers begin no more of its reads
    }
}

ThumbnailPipeline::Checksums ThumbnailPipeline::startChecksums(const QStringList& paths)
{
    supersede();
    auto results = std::make_shared<OrderedResults<FileChecksum>>(int(paths.size()));
    m_checksums = results;
    std::vector<int> all(std::size_t(paths.size()));
    std::iota(all.begin(), all.end(), 0);
    runEach(
        std::move(all), [results] { return results->isCancelled(); },
        [results, paths](int i) {
            // An engine per worker thread, so its tables and read buffer are made once.
            thread_local common::Karumia_CRC engine;
            const QString& path = paths[i];
            FileChecksum sum;
            sum.size = platform::regularFileSize(path);
            sum.result = engine.CalculateFile(path);
            results->put(i, std::move(sum));
        },
        {}, int(paths.size()));
    return results;
}

void ThumbnailPipeline::setSharedThumbnails(platform::SharedThumbnails shared)
{
    m_shared = std::make_shared<const platform::SharedThumbnails>(std::move(shared));
}

ThumbnailPipeline::Files ThumbnailPipeline::startFiles(
    const QStringList& paths, std::vector<int> inSight)
{
    supersede();
    Files files { std::make_shared<OrderedResults<FileChecksum>>(int(paths.size())),
        std::make_shared<OrderedResults<CellResult>>(int(paths.size())) };
    m_checksums = files.sums;
    m_cells = files.cells;
    std::vector<int> all(std::size_t(paths.size()));
    std::iota(all.begin(), all.end(), 0);
    auto turns = std::make_shared<ReadTurns>(m_threads, m_busyGivenUp);
    m_turns = turns;
    const int count = int(paths.size());
    auto order = std::make_shared<WorkOrder>(all, count);
    // Before any file is read whole, a look at the start of each file in sight
    // (task count + k looks at inSight[k]): a camera's thumbnail fills its cell
    // at once, and the file's own result follows it.
    std::vector<int> looks(inSight.size());
    std::iota(looks.begin(), looks.end(), count);
    order->first(std::move(looks));
    auto looked = std::make_shared<Looks>(inSight, count);
    m_looks = looked;
    // Each file's shared thumbnail, looked up beside the reads, those in sight first.
    std::shared_ptr<SharedLooks> shared;
    if (m_shared->enabled()) {
        shared = std::make_shared<SharedLooks>(m_shared, paths);
        SharedLooks::start(
            shared, inSight, m_tile, std::clamp(m_threads / 4, 1, 4),
            [cells = files.cells](int i, const QImage& cell) {
                CellResult shown { CompactCell(cell), false };
                shown.provisional = true;
                shown.plain = cell;
                cells->put(i, std::move(shown));
            },
            [cells = files.cells] { return cells->isCancelled(); });
    }
    order->prefer(std::move(inSight));
    m_cellRun = runEach(
        std::move(all), [sums = files.sums] { return sums->isCancelled(); },
        WholeRead { files.sums, files.cells, paths, turns, order, looked, count, m_reader, m_cache,
            m_bytesMaker, shared, m_tile, m_invalidCell, m_invalidCompact, m_busyGivenUp },
        turns, count, order);
    return files;
}

ThumbnailPipeline::Cells ThumbnailPipeline::startCells(
    const QStringList& paths, const std::vector<std::optional<CellKey>>& keys)
{
    supersede();
    auto results = std::make_shared<OrderedResults<CellResult>>(int(paths.size()));
    m_cells = results;
    std::vector<int> toMake;
    for (int i = 0; i < paths.size(); ++i) {
        const std::optional<CellKey> key
            = std::size_t(i) < keys.size() ? keys[std::size_t(i)] : std::nullopt;
        if (key) {
            if (std::optional<CompactCell> cell = m_cache->find(*key)) {
                results->put(i, CellResult { *cell, true });
                continue;
            }
        }
        toMake.push_back(i);
    }
    m_cellRun = runEach(
        std::move(toMake), [results] { return results->isCancelled(); },
        [results, paths, maker = m_maker, tile = m_tile, invalid = m_invalidCell,
            invalidCompact = m_invalidCompact, busyGivenUp = m_busyGivenUp](int i) {
            results->started(i);
            const int ranAwayBefore = platform::sandbox::decodesRanAwayOnThisThread();
            const QImage cell = maker(paths[i], tile, invalid);
            // A decoder past its ceiling: given up as a runaway decode here was.
            const bool ranAway = platform::sandbox::decodesRanAwayOnThisThread() != ranAwayBefore;
            // Packed here, on the worker: the UI thread only ever holds compact cells.
            const CompactCell compact = ranAway || cell.cacheKey() == invalid.cacheKey()
                ? invalidCompact
                : CompactCell(cell);
            if (!results->put(i, CellResult { compact, false, ranAway }))
                --*busyGivenUp;
        },
        {}, int(paths.size()));
    return results;
}

} // namespace karumia::browser
