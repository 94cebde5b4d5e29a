// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_pipeline.h"

#include <cstring>
#include <numeric>
#include <thread>

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/thumbnails/heif_check.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "common/background_job.h"
#include "common/karumia_crc.h"
#include "platform/colour_profile.h"
#include "platform/jpeg_top.h"
#include "platform/logging.h"
#include "platform/picture.h"
#include "platform/picture_formats.h"
#include "platform/regular_file.h"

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
    if (const auto* value = std::get_if<std::int32_t>(&result); value && size > 0)
        return CellKey { static_cast<std::uint32_t>(*value), size };
    return std::nullopt;
}

ThumbnailPipeline::ThumbnailPipeline(int threads, std::int64_t cacheBudgetBytes, CellMaker maker)
    : m_pool(std::make_unique<QThreadPool>())
    , m_threads(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
    , m_maker(maker ? std::move(maker) : CellMaker(makeCell))
    , m_cache(cacheBudgetBytes)
    , m_tile(thumbnailTile())
    , m_invalidCell(invalidCell(m_tile))
    , m_invalidCompact(m_invalidCell)
{
    m_pool->setMaxThreadCount(m_threads);
    m_pool->setExpiryTimeout(30000);
}

ThumbnailPipeline::~ThumbnailPipeline()
{
    supersede();
    if (*m_busyGivenUp > 0) {
        // Waiting for them here (the pool's destructor) could hold the window's
        // close, and the program's end, for minutes: a thread of its own waits.
        qCDebug(lcThumbs) << "leaving" << int(*m_busyGivenUp)
                          << "decodes given up on to finish alone";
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
    m_cache.clear();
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
    m_pool->clear();
    m_pool->setMaxThreadCount(m_threads + *m_busyGivenUp);
}

struct ThumbnailPipeline::Run {
    std::vector<int> indices;
    std::atomic<std::size_t> next = 0;
    std::function<bool()> cancelled;
    std::function<void(int)> work;
};

std::shared_ptr<ThumbnailPipeline::Run> ThumbnailPipeline::runEach(
    std::vector<int> indices, std::function<bool()> cancelled, std::function<void(int)> work)
{
    auto run = std::make_shared<Run>();
    run->indices = std::move(indices);
    run->cancelled = std::move(cancelled);
    run->work = std::move(work);
    const std::size_t tasks = std::min<std::size_t>(std::size_t(m_threads), run->indices.size());
    for (std::size_t t = 0; t < tasks; ++t)
        startTask(run);
    return run;
}

void ThumbnailPipeline::startTask(const std::shared_ptr<Run>& run)
{
    m_pool->start([run] {
        for (std::size_t n = run->next++; n < run->indices.size(); n = run->next++) {
            if (run->cancelled())
                return;
            run->work(run->indices[n]);
        }
    });
}

std::optional<CellResult> ThumbnailPipeline::takeCell(const Cells& cells, int i,
    QEventLoop::ProcessEventsFlags flags, const std::function<bool()>& stillWanted)
{
    bool gaveUp = false;
    std::optional<CellResult> cell = cells->take(i, flags, stillWanted, m_cellCeiling,
        CellResult { m_invalidCompact, false, true }, &gaveUp);
    if (gaveUp) {
        qCDebug(lcThumbs)
            << "cell" << i << "given up after"
            << std::chrono::duration_cast<std::chrono::milliseconds>(m_cellCeiling).count()
            << "ms of decoding";
        ++*m_busyGivenUp;
        m_pool->setMaxThreadCount(m_pool->maxThreadCount() + 1);
        if (m_cellRun && m_cells.lock() == cells)
            startTask(m_cellRun);
    }
    return cell;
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
        });
    return results;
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
            if (std::optional<CompactCell> cell = m_cache.find(*key)) {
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
        });
    return results;
}

namespace {

// A camera's own thumbnail serves when it is big enough for the cell, has the
// photograph's shape and still shows it (stillShowsPicture).
std::optional<QImage> cellFromExif(const QString& path, const QImage& tile)
{
    platform::RegularFile file;
    if (!file.open(path))
        return std::nullopt;
    QByteArray head(ExifHeadBytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < head.size()) {
        const std::int64_t n = file.read(head.data() + got, head.size() - got);
        if (n <= 0)
            break;
        got += qsizetype(n);
    }
    head.truncate(got);
    if (got < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return std::nullopt;
    const std::optional<ExifThumbnail> thumb = readExifThumbnail(head);
    if (!thumb)
        return std::nullopt;
    const QSize own = thumb->image.size();
    const int side = tile.width();
    const std::optional<QRect> rect
        = cellPictureRectAt(thumb->pictureSize.width(), thumb->pictureSize.height(), side);
    if (!rect || std::max(own.width(), own.height()) < std::max(rect->width(), rect->height()))
        return std::nullopt;
    if (cellPictureRect(thumb->pictureSize.width(), thumb->pictureSize.height())
        != cellPictureRect(own.width(), own.height()))
        return std::nullopt;
    const platform::ByteSource rest
        = [&file](char* data, qint64 n) -> qint64 { return file.read(data, n); };
    if (!stillShowsPicture(*thumb, head, rest)) {
        qCDebug(lcThumbs) << "the Exif thumbnail does not show the picture:" << path;
        return std::nullopt;
    }
    // The small picture is in the photograph's colours: its profile is the file's.
    QImage picture = thumb->image;
    QBuffer headBytes(&head);
    headBytes.open(QIODevice::ReadOnly);
    platform::convertToSrgb(picture, platform::embeddedIccProfile(headBytes, "jpeg"));
    return composeCell(tile, picture, *rect, borderPixels(cellRatio(side)));
}

// A HEIF file's bytes, read whole (libheif reads its boxes from memory);
// empty for a file of another kind.
QByteArray heifBytes(const QString& path)
{
    platform::RegularFile file;
    if (!file.open(path) || file.size() <= 0 || file.size() > (std::int64_t(256) << 20))
        return {};
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    if (file.read(bytes.data(), 64) != 64 || platform::otherPictureFormat(bytes.left(64)) != "heif")
        return {};
    for (qsizetype got = 64; got < bytes.size();) {
        const std::int64_t n = file.read(bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            return {};
        got += qsizetype(n);
    }
    return bytes;
}

} // namespace

QImage makeCell(const QString& path, const QImage& tile, const QImage& invalidCell)
{
    if (std::optional<QImage> cell = cellFromExif(path, tile))
        return *cell;
    const QByteArray heif = heifBytes(path);
    if (!heif.isEmpty())
        if (std::optional<QImage> cell = cellFromHeifThumbnail(heif, tile))
            return *cell;
    // The decoder may deliver the picture at the size of the cell's inside (JPEG
    // at 1/2, 1/4 or 1/8 DCT scale), so no full-size picture is ever made here.
    const int side = tile.width();
    const int border = borderPixels(cellRatio(side));
    const int inside = cellPictureRectAt(1, 1, side)->width() - 2 * border;
    // A HEIF file already read is decoded from its bytes.
    std::optional<platform::Picture> picture = heif.isEmpty()
        ? platform::loadPicture(path, QSize(inside, inside))
        : platform::decodePicture(heif, QSize(inside, inside));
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

} // namespace karumia::browser
