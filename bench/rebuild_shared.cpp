// SPDX-License-Identifier: MIT
#include "rebuild_shared.h"

#include <cstdio>
#include <set>

#include <QAbstractItemModel>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QListWidget>

#include "browser/karumia_main.h"
#include "browser/lists.h"

namespace karumia::bench {

namespace {

// Visits one folder three times, each time in a new window: with the shared cache switched off,
// then on with an empty cache directory, then on again with what the second visit left there. The
// mode reaches the windows through two environment variables, so the visits must keep their order.
// The times and counts of the visits end up in one printed line.
struct Visit {
    double s = 0; // the whole rebuild, every file read
    double cellsS = 0; // every item showing its cell
    int items = 0;
};

// A fresh window's folder change (its cell cache empty, as at a new start).
Visit visit(const QString& work, const QString& folder)
{
    browser::Karumia_main window;
    window.Form_Load();
    window.Dir1->setPath(work + QStringLiteral("/elsewhere"));
    std::set<int> shown;
    QElapsedTimer t;
    Visit v;
    // Rows go into a set because one row may be reported again: 0 to 9, then 5 to 19, makes 20
    // rows and not 25. Zero in cellsS means not reached yet, so the moment is taken once; the test
    // for a count above zero keeps an empty list from passing as complete.
    QObject::connect(window.LVPic->model(), &QAbstractItemModel::dataChanged, &window,
        [&](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row)
                shown.insert(row);
            if (v.cellsS == 0 && window.LVPic->count() > 0
                && int(shown.size()) >= window.LVPic->count())
                v.cellsS = double(t.nsecsElapsed()) / 1e9;
        });
    t.start();
    window.Dir1->setPath(folder);
    v.s = double(t.nsecsElapsed()) / 1e9;
    // Without a report for every row, the end of the rebuild stands in as the moment of the last
    // cell.
    if (v.cellsS == 0)
        v.cellsS = v.s;
    v.items = window.LVPic->count();
    return v;
}

int pngsUnder(const QString& folder)
{
    int n = 0;
    for (QDirIterator it(
             folder, { QStringLiteral("*.png") }, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++n;
    return n;
}

} // namespace

void runSharedThumbnails(const QString& work, const QString& folder)
{
    const QString cache = work + QStringLiteral("/shared-cache");
    QDir(cache).removeRecursively();
    const QByteArray wasOff = qgetenv("KARUMIA_SHARED_THUMBNAILS");
    const QByteArray wasCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    qputenv("KARUMIA_SHARED_THUMBNAILS", "0");
    const Visit off = visit(work, folder);
    qunsetenv("KARUMIA_SHARED_THUMBNAILS");
    const Visit first = visit(work, folder);
    // Counted before the revisit, so that thumbnails written by it do not enter the figure.
    const int written = pngsUnder(cache + QStringLiteral("/thumbnails"));
    const Visit revisit = visit(work, folder);
    std::printf("rebuild_shared files=%d off_s=%.3f first_s=%.3f first_over_off=%.2f "
                "revisit_cells_s=%.3f revisit_s=%.3f written=%d\n",
        revisit.items, off.s, first.s, off.s > 0 ? first.s / off.s : 0.0, revisit.cellsS, revisit.s,
        written);
    std::fflush(stdout);
    qputenv("KARUMIA_SHARED_THUMBNAILS", wasOff);
    qputenv("XDG_CACHE_HOME", wasCache);
}

} // namespace karumia::bench
