// SPDX-License-Identifier: MIT
// What a user sees first of a folder change: the moment the list view has
// painted every cell that fits it with its own picture, beside the whole
// rebuild and beside the bare work of just those cells.
#pragma once

#include <QString>
#include <QStringList>

namespace karumia::bench {

struct FirstScreen {
    int visibleCells = 0; // the cells that fit the list view
    double firstScreenS = -1; // -1: never painted whole before the rebuild ended
    double allS = 0; // the whole folder change
    double cpuS = 0; // the process's CPU time over the folder change
    int items = 0;
    QStringList visiblePaths; // the files of the visible cells, in list order
};

// A fresh browser window (so no cell of an earlier rebuild is kept) changes
// to folder.
FirstScreen measureFirstScreen(const QString& folder);

// The cells of paths made on all the processors this process may use, seconds.
double makeCellsOnAllCores(const QStringList& paths);

// The CPU time one cell of paths takes on average, made one after the other
// on this thread, milliseconds: the cell's own price, without the rebuild's
// checksum and list around it.
double cellCpuMs(const QStringList& paths);

} // namespace karumia::bench
