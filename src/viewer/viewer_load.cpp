// SPDX-License-Identifier: MIT
#include "viewer/viewer_load.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>

#include "platform/logging.h"
#include "viewer/viewer_rules.h"

namespace karumia::viewer {

namespace {

// How often a waiting load lets the user-interface thread handle its other events.
constexpr std::chrono::milliseconds kEventsEvery { 10 };

// A load still running after this long counts as a picture that cannot be loaded.
std::chrono::milliseconds g_budget { 2000 };

struct Prefetch {
    QString key;
    QSize screen;
    QElapsedTimer started;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool dropped = false;
    std::optional<platform::Picture> picture;
};

// Touched on the user-interface thread only; the worker holds its own reference.
std::shared_ptr<Prefetch>& current()
{
    static std::shared_ptr<Prefetch> slot;
    return slot;
}

// Apart from the thumbnail workers, so a load never waits behind a rebuild; two
// threads, so the viewer's own load never waits behind a prefetch for another cell.
QThreadPool& loadPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(2000);
        return p;
    }();
    return *pool;
}

void drop(const std::shared_ptr<Prefetch>& p)
{
    if (!p)
        return;
    std::lock_guard lock(p->mutex);
    p->dropped = true;
    p->picture.reset();
}

} // namespace

std::optional<platform::Picture> loadForScreen(const QString& key, QSize screenPx)
{
    const int sw = screenPx.width();
    const int sh = screenPx.height();
    return platform::loadPicture(key, [sw, sh](const QByteArray& format, QSize upright) {
        const ShownPicture shown = placeShown(sw, sh, upright.width(), upright.height());
        // A camera RAW is scaled as it is decoded anyway: straight to the drawn size.
        if (format == "raw")
            return shown.scaled ? QSize(shown.w, shown.h) : QSize();
        if (format != "jpeg" && format != "jpg")
            return QSize();
        return shown.scaled ? reducedDecodeSize(upright, QSize(shown.w, shown.h)) : QSize();
    });
}

QSize primaryScreenPixels()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const qreal ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QRect g = screen->geometry();
    return { static_cast<int>(std::lround(g.width() * ratio)),
        static_cast<int>(std::lround(g.height() * ratio)) };
}

namespace {

std::shared_ptr<Prefetch> startLoad(const QString& key, QSize screen)
{
    auto p = std::make_shared<Prefetch>();
    p->key = key;
    p->screen = screen;
    p->started.start();
    loadPool().start([p] {
        {
            std::lock_guard lock(p->mutex);
            if (p->dropped)
                return;
        }
        std::optional<platform::Picture> picture = loadForScreen(p->key, p->screen);
        std::lock_guard lock(p->mutex);
        if (!p->dropped)
            p->picture = std::move(picture);
        p->done = true;
        p->finished.notify_all();
    });
    return p;
}

} // namespace

void PrefetchViewerPicture(const QString& key)
{
    drop(current());
    current().reset();
    const QSize screen = primaryScreenPixels();
    if (key.isEmpty() || screen.isEmpty())
        return;
    current() = startLoad(key, screen);
}

std::optional<platform::Picture> loadViewerPicture(const QString& key, QSize screenPx)
{
    std::shared_ptr<Prefetch> p = std::move(current());
    current().reset();
    // A double-click comes within its interval of the press that began it.
    const qint64 fresh = 2 * QApplication::doubleClickInterval() + 1000;
    if (p && (p->key != key || p->screen != screenPx || p->started.elapsed() > fresh)) {
        drop(p);
        p.reset();
    }
    if (p)
        qCDebug(lcViewer) << "picture loaded ahead:" << key;
    else
        p = startLoad(key, screenPx);

    QElapsedTimer waited;
    waited.start();
    std::unique_lock lock(p->mutex);
    while (!p->finished.wait_for(lock, kEventsEvery, [&] { return p->done; })) {
        if (waited.elapsed() >= g_budget.count()) {
            lock.unlock();
            drop(p);
            qCDebug(lcViewer) << "load over its budget, cannot be loaded:" << key;
            return std::nullopt;
        }
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        lock.lock();
    }
    return std::move(p->picture);
}

void setViewerLoadBudget(std::chrono::milliseconds budget)
{
    g_budget = budget;
}

bool viewerLoadsRunning()
{
    return loadPool().activeThreadCount() > 0;
}

} // namespace karumia::viewer
