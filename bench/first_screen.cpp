// SPDX-License-Identifier: MIT
#include "first_screen.h"

#include <sys/resource.h>
#include <time.h>

#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QListWidget>
#include <QThread>
#include <QThreadPool>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"

namespace karumia::bench {

namespace {

// User and system time of all the process's threads together, so a difference of two readings can
// exceed the time that passed on the clock.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The items in the list view's sight, each with the icon it has then.
struct Sight {
    double at = 0;
    // The item's row and its icon's cache key. An icon that is replaced brings another key, so
    // equal pairs mean the same picture in the same place.
    std::vector<std::pair<int, qint64>> shown;
};

std::vector<std::pair<int, qint64>> inSight(QListWidget* view)
{
    std::vector<std::pair<int, qint64>> shown;
    const QRect sight = view->viewport()->rect();
    for (int i = 0; i < view->count(); ++i) {
        QListWidgetItem* item = view->item(i);
        // A cell that is only partly in view counts as well.
        if (view->visualItemRect(item).intersects(sight))
            shown.emplace_back(i, item->icon().cacheKey());
    }
    return shown;
}

// Takes down what the list view shows each time it paints.
class PaintWatch : public QObject {
public:
    PaintWatch(QListWidget* view, const QElapsedTimer& clock)
        : m_view(view)
        , m_clock(clock)
    {
        // The list view paints on its viewport, so the paint events arrive there and not at the
        // view itself.
        view->viewport()->installEventFilter(this);
    }
    std::vector<Sight> sights;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The clock is not valid until it is started, so paints before the folder change are left
        // out. The filter runs ahead of the view's own handler, so the time noted is the start of
        // the paint.
        if (watched == m_view->viewport() && event->type() == QEvent::Paint && m_clock.isValid())
            sights.push_back({ double(m_clock.nsecsElapsed()) / 1e9, inSight(m_view) });
        // Returning true would swallow the event and the list would never be painted.
        return false;
    }

private:
    QListWidget* m_view;
    const QElapsedTimer& m_clock;
};

} // namespace

FirstScreen measureFirstScreen(const QString& folder)
{
    FirstScreen result;
    browser::Karumia_main window;
    window.Form_Load();
    // Works off the events left from the window's start, so that they do not fall into the
    // measured time.
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    // Declared after the window and the clock, both of which it points to, so it is destroyed
    // before them.
    PaintWatch watch(window.LVPic, clock);
    const double cpuBefore = cpuSeconds();
    clock.start();
    window.Dir1->setPath(folder);
    // Read before any further events are handled, so only the work done inside setPath counts.
    result.allS = double(clock.nsecsElapsed()) / 1e9;
    result.cpuS = cpuSeconds() - cpuBefore;
    result.items = window.LVPic->count();
    // The cells that fit, with the icons they end with.
    QCoreApplication::processEvents();
    const std::vector<std::pair<int, qint64>> final = inSight(window.LVPic);
    result.visibleCells = int(final.size());
    for (const auto& [i, key] : final)
        result.visiblePaths
            << window.LVPic->item(i)->data(browser::Karumia_main::KeyRole).toString();
    // A rebuild faster than a repaint shows its cells at the first paint after it.
    for (const Sight& sight : watch.sights) {
        // With no cells in sight there is nothing to complete, and firstScreenS stays -1.
        bool whole = !final.empty();
        // Every final cell must be there with its final icon; a single one with an earlier icon
        // makes the paint incomplete.
        for (const auto& cell : final)
            whole = whole
                && std::find(sight.shown.begin(), sight.shown.end(), cell) != sight.shown.end();
        if (whole) {
            result.firstScreenS = sight.at;
            // The sights are in the order of painting, so the first complete one is the earliest.
            break;
        }
    }
    return result;
}

double makeCellsOnAllCores(const QStringList& paths)
{
    const QImage tile = browser::thumbnailTile();
    const QImage invalid = browser::invalidCell(tile);
    QElapsedTimer t;
    t.start();
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    for (const QString& path : paths)
        pool.start([path, &tile, &invalid] { browser::makeCell(path, tile, invalid); });
    pool.waitForDone();
    return double(t.nsecsElapsed()) / 1e9;
}

double cellCpuMs(const QStringList& paths)
{
    const QImage tile = browser::thumbnailTile();
    const QImage invalid = browser::invalidCell(tile);
    // Counts only the time this thread runs on a processor: waiting for the disk and the work of
    // other threads are left out.
    const auto threadCpu = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    // Guards both paths.first() and the division by the number of paths.
    if (paths.isEmpty())
        return 0;
    browser::makeCell(paths.first(), tile, invalid); // the decoders' first use
    const double before = threadCpu();
    for (const QString& path : paths)
        browser::makeCell(path, tile, invalid);
    return (threadCpu() - before) / double(paths.size());
}

} // namespace karumia::bench
