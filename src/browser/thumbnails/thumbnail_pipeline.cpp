// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_pipeline.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/thumbnails/heif_check.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/work_order.h"
#include "common/background_job.h"
#include "common/karumia_crc.h"
#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/jpeg/jpeg_top.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"

namespace karumia::browser {

namespace {

// Each worker reads its files into the memory of its last one, up to this size.
constexpr qsizetype kSpareBytes = qsizetype(64) << 20;
thread_local QByteArray t_spare;

void keepSpare(QByteArray&& bytes)
{
    if (bytes.capacity() <= kSpareBytes)
        t_spare = std::move(bytes);
    else
        bytes = QByteArray();
}

// A file's checksum and content digest, fed the bytes read so far as they
// come. The digest goes block by block, so the same bytes give the same
// digest however the reads were cut.
struct ContentSum {
    explicit ContentSum(common::Karumia_CRC& crcEngine)
        : engine(crcEngine)
    {
        engine.Clear();
    }
    // bytes: the start of the file's bytes, of which got are there now; last:
    // the file is whole.
    void feed(const char* bytes, std::int64_t got, bool last)
    {
        if (got < fed)
            return; // another read's bytes: the whole file comes at the end
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes);
        if (got > crcFed)
            engine.AddBytes(std::span(data + crcFed, std::size_t(got - crcFed)));
        crcFed = got;
        while (got - fed >= kBlock || (last && got > fed)) {
            const std::int64_t n = std::min(kBlock, got - fed);
            digest = qHashBits(bytes + fed, std::size_t(n), digest);
            fed += n;
        }
        if (last)
            crc = engine.Value();
    }
    static constexpr std::int64_t kBlock = platform::kReadPiece;
    common::Karumia_CRC& engine;
    std::int64_t crcFed = 0;
    std::int64_t fed = 0;
    // Any fixed seed: the cache lives only as long as the process.
    std::uint64_t digest = 0x6b61'7275'6d69'6121ull;
    std::int32_t crc = 0;
};

// The results of file i whose read was given up: no checksum, the invalid
// cell, never kept.
void putGivenUp(OrderedResults<FileChecksum>& sums, OrderedResults<CellResult>& cells, int i,
    const CompactCell& invalid)
{
    FileChecksum sum;
    sum.result = common::CrcValue(QStringLiteral("00000000"));
    sums.put(i, std::move(sum));
    cells.put(i, CellResult { invalid, false, true });
}

} // namespace

// The looks at the start of the files in sight, and the cells they showed.
// A file's own read waits for its look: so its result never comes before the
// cell the look shows, and a file whose start never came is not read again
// (two reads hung on one file of a dead mount would hold the program's end).
class Looks {
public:
    Looks(const std::vector<int>& files, int count)
        : m_files(files)
        , m_shown(std::size_t(std::max(count, 0)))
        , m_state(std::size_t(std::max(count, 0)), State::None)
    {
        for (const int i : files)
            if (i >= 0 && i < count)
                m_state[std::size_t(i)] = State::Pending;
    }
    enum class State : char { None, Pending, Done, GivenUp };
    int file(int look) const
    {
        return look >= 0 && std::size_t(look) < m_files.size() ? m_files[std::size_t(look)] : -1;
    }
    // The look at file i has ended, showing cell (null: nothing to show).
    template <typename Show> void done(int i, std::optional<CompactCell> cell, Show&& showIt)
    {
        std::lock_guard lock(m_mutex);
        if (m_state[std::size_t(i)] != State::Pending)
            return;
        m_state[std::size_t(i)] = State::Done;
        ++(cell ? m_found : m_missed);
        if (cell) {
            m_shown[std::size_t(i)] = std::move(cell);
            showIt();
        }
        m_changed.notify_all();
    }
    // Whether the next look is worth its read: a folder whose first files
    // hold no camera thumbnails is read without looking first.
    bool worthLooking()
    {
        std::lock_guard lock(m_mutex);
        return m_found > 0 || m_missed < kMissesBeforeNoMore;
    }
    // The look at file (look number) k was given up: its read does not answer.
    void givenUp(int k)
    {
        const int i = file(k);
        if (i < 0)
            return;
        std::lock_guard lock(m_mutex);
        if (m_state[std::size_t(i)] == State::Pending)
            m_state[std::size_t(i)] = State::GivenUp;
        m_changed.notify_all();
    }
    // The file's own task begins: waits for its look to end (or for cancelled),
    // and takes the cell it showed, if it showed one. False: the look was
    // given up, and the file is not read.
    bool begin(int i, const std::function<bool()>& cancelled, std::optional<CompactCell>* shown)
    {
        std::unique_lock lock(m_mutex);
        while (m_state[std::size_t(i)] == State::Pending && !cancelled())
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        *shown = std::exchange(m_shown[std::size_t(i)], std::nullopt);
        return m_state[std::size_t(i)] != State::GivenUp;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_files;
    std::vector<std::optional<CompactCell>> m_shown;
    std::vector<State> m_state;
    static constexpr int kMissesBeforeNoMore = 3;
    int m_found = 0;
    int m_missed = 0;
};

namespace {

// Look (task) at the start of file i: a camera's thumbnail there, unchecked,
// goes into the file's cell until the file's own result comes.
void lookAtStart(int task, int i, const QStringList& paths, OrderedResults<FileChecksum>& sums,
    OrderedResults<CellResult>& cells, ReadTurns& turns, const FileReader& reader, Looks& looks,
    const QImage& tile)
{
    if (i < 0 || i >= paths.size())
        return;
    // Whatever ends the look other than its read hanging lets the file's own read go.
    auto ended = qScopeGuard([&looks, i] { looks.done(i, std::nullopt, [] {}); });
    if (!looks.worthLooking()) {
        turns.release(task);
        return;
    }
    platform::WholeFile start;
    try {
        start = reader(paths[i], [&sums, &turns, task](const char*, std::int64_t got) {
            turns.progressed(task, got);
            return got < ExifHeadBytes && !sums.isCancelled();
        });
    } catch (...) {
        start = {};
    }
    if (!turns.end(task, start.bytes.size())) {
        ended.dismiss(); // given up as storage that does not answer
        return;
    }
    std::optional<QImage> cell;
    if (!cells.isCancelled())
        cell = uncheckedExifCell(start.bytes, tile);
    keepSpare(std::move(start.bytes));
    if (!cell)
        return;
    CellResult shown { CompactCell(*cell), false };
    shown.provisional = true;
    shown.plain = std::move(*cell);
    looks.done(i, shown.cell, [&] { cells.put(i, std::move(shown)); });
}

} // namespace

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
        return platform::readWholeFile(
            path, progress, platform::kWholeReadLimit, std::exchange(t_spare, {}));
    })
    , m_bytesMaker(makeCellFromBytes)
    , m_cache(std::make_shared<CellCache>(cacheBudgetBytes))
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
    order->prefer(std::move(inSight));
    m_cellRun = runEach(
        std::move(all), [sums = files.sums] { return sums->isCancelled(); },
        [sums = files.sums, cells = files.cells, paths, turns, order, looked, count,
            reader = m_reader, cache = m_cache, maker = m_bytesMaker, tile = m_tile,
            invalid = m_invalidCell, invalidCompact = m_invalidCompact,
            busyGivenUp = m_busyGivenUp](int i) {
            if (i >= count) {
                lookAtStart(i, looked->file(i - count), paths, *sums, *cells, *turns, reader,
                    *looked, tile);
                return;
            }
            std::optional<CompactCell> seen;
            if (!looked->begin(
                    i, [&sums] { return sums->isCancelled(); }, &seen)) {
                // Its start never came: the read is given up as a stalled one is.
                if (turns->release(i))
                    putGivenUp(*sums, *cells, i, invalidCompact);
                return;
            }
            if (sums->isCancelled()) {
                turns->release(i); // superseded while it waited for its look
                return;
            }
            const QString& path = paths[i];
            // Read once, whole: the checksum and the picture come from these
            // bytes, checksummed piece by piece as they come in.
            thread_local common::Karumia_CRC engine;
            ContentSum content(engine);
            CheckScan scan;
            platform::WholeFile whole;
            try {
                whole = reader(
                    path, [&sums, &turns, &content, &scan, i](const char* bytes, std::int64_t got) {
                        content.feed(bytes, got, false);
                        scan.look(bytes, qsizetype(got));
                        turns->progressed(i, got);
                        return !sums->isCancelled();
                    });
            } catch (...) {
                whole.outcome = platform::WholeFile::Outcome::Failed;
            }
            // Too large to hold whole: checksummed as it streams by, in the
            // same turn and under the same stall watch as every read.
            const bool streamed = whole.outcome == platform::WholeFile::Outcome::Failed
                && whole.bytes.isEmpty() && whole.length > platform::kWholeReadLimit
                && !sums->isCancelled();
            common::CrcValue streamedSum;
            if (streamed)
                streamedSum = engine.CalculateFile(path, [&sums, &turns, i](std::int64_t read) {
                    turns->progressed(i, read);
                    return !sums->isCancelled();
                });
            if (!turns->end(i, streamed ? whole.length : whole.bytes.size()))
                return; // given up as storage that does not answer
            FileChecksum sum;
            switch (whole.outcome) {
            case platform::WholeFile::Outcome::NotThere:
                break;
            case platform::WholeFile::Outcome::Read:
                sum.size = whole.length;
                content.feed(whole.bytes.constData(), whole.bytes.size(), true);
                sum.result = content.crc;
                sum.digest = content.digest;
                break;
            case platform::WholeFile::Outcome::Failed:
                sum.size = whole.length;
                sum.result = streamed ? streamedSum : common::CrcValue(QStringLiteral("00000000"));
                break;
            }
            const std::optional<CellKey> key = sum.key();
            sums->put(i, std::move(sum));
            if (cells->isCancelled())
                return;
            if (key) {
                if (std::optional<CompactCell> cell = cache->find(*key)) {
                    keepSpare(std::move(whole.bytes));
                    cells->put(i, CellResult { *cell, true });
                    return;
                }
            }
            cells->started(i);
            QImage cell = invalid;
            if (whole.outcome == platform::WholeFile::Outcome::Read)
                cell = maker(path, whole.bytes, tile, invalid, &scan);
            else if (streamed)
                cell = makeCell(path, tile, invalid);
            keepSpare(std::move(whole.bytes));
            const bool made = cell.cacheKey() != invalid.cacheKey();
            // The cell the look showed stays, as it is, where it is this one.
            const bool asSeen = made && seen && seen->image() == cell;
            CellResult result { asSeen ? *seen : made ? CompactCell(cell) : invalidCompact, false };
            if (made && !asSeen && order->preferred(i))
                result.plain = std::move(cell);
            if (!cells->put(i, std::move(result)))
                --*busyGivenUp;
        },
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
            const QImage cell = maker(paths[i], tile, invalid);
            // Packed here, on the worker: the UI thread only ever holds compact cells.
            const CompactCell compact
                = cell.cacheKey() == invalid.cacheKey() ? invalidCompact : CompactCell(cell);
            if (!results->put(i, CellResult { compact, false }))
                --*busyGivenUp;
        },
        {}, int(paths.size()));
    return results;
}

namespace {

// A camera's own thumbnail that is big enough for the cell and has the
// photograph's shape, from the start of its file (ExifHeadBytes of it).
struct UsableThumbnail {
    ExifThumbnail thumb;
    QRect rect; // where it lies in the cell
};

std::optional<UsableThumbnail> usableThumbnail(const QByteArray& head, int side)
{
    if (head.size() < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return std::nullopt;
    std::optional<ExifThumbnail> thumb = readExifThumbnail(head);
    if (!thumb)
        return std::nullopt;
    const std::optional<QRect> rect
        = thumbnailCellRect(thumb->image.size(), thumb->pictureSize, side);
    if (!rect)
        return std::nullopt;
    return UsableThumbnail { std::move(*thumb), *rect };
}

QImage exifCell(const UsableThumbnail& usable, const QByteArray& head, const QImage& tile)
{
    // The small picture is in the photograph's colours: its profile is the file's.
    QImage picture = usable.thumb.image;
    QByteArray bytes = head;
    QBuffer headBytes(&bytes);
    headBytes.open(QIODevice::ReadOnly);
    platform::convertToSrgb(picture, platform::embeddedIccProfile(headBytes, "jpeg"));
    return composeCell(tile, picture, usable.rect, borderPixels(cellRatio(tile.width())));
}

// A camera's own thumbnail serves when it is usable and still shows the
// photograph (stillShowsPicture). whole: the file's bytes, when they are all
// in memory already.
std::optional<QImage> cellFromExif(QIODevice& file, const QString& path, const QImage& tile,
    const QByteArray* whole, const CheckScan* scan)
{
    const QByteArray head = file.read(ExifHeadBytes);
    const std::optional<UsableThumbnail> usable = usableThumbnail(head, tile.width());
    if (!usable)
        return std::nullopt;
    const platform::ByteSource rest
        = [&file](char* data, qint64 n) -> qint64 { return file.read(data, n); };
    if (!(whole ? stillShowsPicture(usable->thumb, *whole, scan)
                : stillShowsPicture(usable->thumb, head, rest))) {
        qCDebug(lcThumbs) << "the Exif thumbnail does not show the picture:" << path;
        return std::nullopt;
    }
    return exifCell(*usable, head, tile);
}

} // namespace

std::optional<QImage> uncheckedExifCell(const QByteArray& start, const QImage& tile)
{
    const QByteArray head = start.left(ExifHeadBytes);
    const std::optional<UsableThumbnail> usable = usableThumbnail(head, tile.width());
    if (!usable)
        return std::nullopt;
    return exifCell(*usable, head, tile);
}

namespace {

// A HEIF file is read whole: libheif reads its boxes from memory.
std::optional<QImage> cellFromHeif(QIODevice& file, const QImage& tile)
{
    if (file.size() <= 0 || file.size() > (std::int64_t(256) << 20)
        || platform::otherPictureFormat(file.peek(64)) != "heif")
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return std::nullopt;
    return cellFromHeifThumbnail(bytes, tile);
}

// The cell from a file's bytes as a device gives them, from its start.
QImage makeCellFrom(QIODevice& file, const QString& path, const QImage& tile,
    const QImage& invalidCell, const QByteArray* whole = nullptr, const CheckScan* scan = nullptr)
{
    if (std::optional<QImage> cell = cellFromExif(file, path, tile, whole, scan))
        return *cell;
    if (!file.seek(0))
        return invalidCell;
    if (std::optional<QImage> cell = cellFromHeif(file, tile))
        return *cell;
    if (!file.seek(0))
        return invalidCell;
    // The decoder may deliver the picture at the size of the cell's inside (JPEG
    // at 1/2, 1/4 or 1/8 DCT scale), so no full-size picture is ever made here.
    const int side = tile.width();
    const int border = borderPixels(cellRatio(side));
    const int inside = cellPictureRectAt(1, 1, side)->width() - 2 * border;
    std::optional<platform::Picture> picture = platform::decodePictureFrom(
        file, [inside](const QByteArray&, QSize) { return QSize(inside, inside); }, path);
    if (!picture) {
        qCDebug(lcThumbs) << "no picture in" << path;
        return invalidCell;
    }
    const std::optional<QRect> rect = cellPictureRectAt(picture->width(), picture->height(), side);
    if (!rect) {
        qCDebug(lcThumbs) << "picture without area in" << path;
        return invalidCell;
    }
    return composeCell(tile, picture->image(), *rect, border);
}

} // namespace

QImage makeCell(const QString& path, const QImage& tile, const QImage& invalidCell)
{
    platform::RegularFile file;
    if (!file.open(path) || file.size() == 0) {
        qCDebug(lcThumbs) << "no picture in" << path;
        return invalidCell;
    }
    const std::unique_ptr<QIODevice> device = file.takeDevice();
    if (!device)
        return invalidCell;
    return makeCellFrom(*device, path, tile, invalidCell);
}

QImage makeCellFromBytes(const QString& path, const QByteArray& bytes, const QImage& tile,
    const QImage& invalidCell, const CheckScan* scan)
{
    if (bytes.isEmpty())
        return invalidCell;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return invalidCell;
    return makeCellFrom(buffer, path, tile, invalidCell, &bytes, scan);
}

} // namespace karumia::browser
