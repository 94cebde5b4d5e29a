// SPDX-License-Identifier: MIT
#include "browser/thumbnails/shared_cells.h"

#include <deque>
#include <thread>
#include <utility>

#include <QHash>

#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/background_job.h"

namespace karumia::browser {

namespace {

// Any fixed seed: the digest is compared with those this program wrote before.
constexpr std::size_t kDigestSeed = 0x6b61'7275'6d69'6121ull;

} // namespace

QByteArray sharedDigest(const QByteArray& bytes)
{
    return QByteArray::number(
        quint64(qHashBits(bytes.constData(), std::size_t(bytes.size()), kDigestSeed)), 16);
}

SharedLooks::SharedLooks(std::shared_ptr<const platform::SharedThumbnails> cache, QStringList paths)
    : m_cache(std::move(cache))
    , m_paths(std::move(paths))
    , m_state(std::size_t(m_paths.size()), State::NotYet)
    , m_found(std::size_t(m_paths.size()))
{
}

bool SharedLooks::lookAt(int i, const QImage& tile, std::optional<SharedFound>* found)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state[std::size_t(i)] != State::NotYet)
            return false; // its file's task came first
        m_state[std::size_t(i)] = State::Looking;
    }
    std::optional<SharedFound> result;
    // at(): shared by the look threads, the list is never detached.
    const QString path = m_paths.at(i);
    if (const std::optional<platform::SharedThumbnails::Stamp> stamp
        = platform::SharedThumbnails::stampOf(path)) {
        const int side = tile.width();
        if (const std::optional<platform::SharedThumbnails::Found> looked
            = m_cache->look(path, *stamp, cellInside(tile.width()))) {
            SharedFound f { QImage(), stamp->size, looked->digest };
            if (!looked->image.isNull()) {
                const std::optional<QRect> rect
                    = cellPictureRectAt(looked->original.width(), looked->original.height(), side);
                if (rect)
                    f.cell = composeCell(tile, looked->image, *rect, borderPixels(cellRatio(side)));
            }
            if (!f.cell.isNull() || looked->image.isNull())
                result = std::move(f);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_state[std::size_t(i)] = State::Done;
        m_found[std::size_t(i)] = result;
    }
    m_changed.notify_all();
    *found = std::move(result);
    return true;
}

void SharedLooks::start(const std::shared_ptr<SharedLooks>& looks, const std::vector<int>& first,
    const QImage& tile, int threads, const std::function<void(int, const QImage&)>& show,
    const std::function<bool()>& stopped)
{
    const int count = int(looks->m_paths.size());
    auto order = std::make_shared<std::vector<int>>();
    order->reserve(std::size_t(count));
    std::vector<char> queued(std::size_t(count), 0);
    for (const int i : first)
        if (i >= 0 && i < count && !std::exchange(queued[std::size_t(i)], 1))
            order->push_back(i);
    for (int i = 0; i < count; ++i)
        if (!queued[std::size_t(i)])
            order->push_back(i);
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    // A look asks the file system for the file's time, which a slow share
    // answers late and a dead one never: a few threads of their own are left
    // waiting there, never a worker. Each ends with its batch.
    for (int t = 0; t < threads; ++t)
        // Counted as running from here: the program's end does not tear the
        // libraries down under a look.
        std::thread([looks, order, next, tile, show, stopped,
                        running = std::make_shared<common::StillRunning>()] {
            for (std::size_t k = (*next)++; k < order->size() && !stopped(); k = (*next)++) {
                const int i = (*order)[k];
                std::optional<SharedFound> found;
                if (looks->lookAt(i, tile, &found) && found && !found->cell.isNull() && !stopped())
                    show(i, found->cell);
            }
        }).detach();
}

std::optional<SharedFound> SharedLooks::take(int i, std::chrono::milliseconds atMost)
{
    std::unique_lock lock(m_mutex);
    State& state = m_state[std::size_t(i)];
    if (state == State::NotYet) {
        state = State::Done; // its look is not made now: the file is decoded
        return std::nullopt;
    }
    m_changed.wait_for(lock, atMost, [&state] { return state == State::Done; });
    return std::exchange(m_found[std::size_t(i)], std::nullopt);
}

namespace {

// One writer for the process: the thumbnails go into the cache in the order
// their cells were made, never on a worker.
struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    struct Job {
        std::shared_ptr<const platform::SharedThumbnails> cache;
        SharedWrite write;
        // A write waiting or under way keeps the program's end from tearing
        // the libraries down under it.
        std::shared_ptr<common::StillRunning> running;
    };
    std::deque<Job> queue;
    bool running = false;
    bool busy = false;
    // A cache that stops answering holds the writer, and a folder of many
    // small pictures outruns it: the writes behind it are dropped beyond this
    // many (each holds its decoded picture; with 1 024 a rebuild of 20 000
    // small photographs at 2x peaked 128 MB higher, with 256 44 MB).
    static constexpr std::size_t kMostQueued = 256;
};

Writer& writer()
{
    static auto* w = new Writer; // never torn down: a write may still hang at the end
    return *w;
}

void writeOne(const platform::SharedThumbnails& cache, const SharedWrite& job)
{
    const std::optional<platform::SharedThumbnails::Stamp> stamp
        = platform::SharedThumbnails::stampOf(job.path);
    if (!stamp || stamp->size != job.size)
        return; // changed since its read
    const platform::SharedThumbnails::Stamp read { stamp->mtime, stamp->size, job.digest };
    if (job.picture.isNull())
        cache.writeFailure(job.path, read);
    else
        cache.write(job.path, read, job.original, job.picture, job.side);
}

} // namespace

void queueSharedWrite(std::shared_ptr<const platform::SharedThumbnails> cache, SharedWrite write)
{
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    if (w.queue.size() >= Writer::kMostQueued)
        return;
    w.queue.push_back(Writer::Job {
        std::move(cache), std::move(write), std::make_shared<common::StillRunning>() });
    w.changed.notify_all();
    if (w.running)
        return;
    w.running = true;
    std::thread([&w] {
        std::unique_lock lock(w.mutex);
        for (;;) {
            w.changed.wait(lock, [&w] { return !w.queue.empty(); });
            auto job = std::move(w.queue.front());
            w.queue.pop_front();
            w.busy = true;
            lock.unlock();
            writeOne(*job.cache, job.write);
            job = {};
            lock.lock();
            w.busy = false;
            w.changed.notify_all();
        }
    }).detach();
}

bool waitForSharedWrites(std::chrono::milliseconds atMost)
{
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    return w.changed.wait_for(lock, atMost, [&w] { return w.queue.empty() && !w.busy; });
}

} // namespace karumia::browser
