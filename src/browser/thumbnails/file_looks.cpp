// SPDX-License-Identifier: MIT
#include "browser/thumbnails/file_looks.h"

#include <QScopeGuard>

#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/thumbnails/whole_read.h"
#include "browser/thumbnails/work_order.h"

namespace karumia::browser {

// Turns the first bytes of one file into a provisional cell, if they hold a usable camera
// thumbnail. The read runs inside the task's turn, which is ended before the bytes are decoded.
// Looks then learns the outcome, so that the file's own task, waiting in begin(), can go on.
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
    // The cell is put while Looks holds its mutex, before begin() can return for this file. The
    // guard's later done() finds the look no longer pending and changes nothing.
    looks.done(i, shown.cell, [&] { cells.put(i, std::move(shown)); });
}

} // namespace karumia::browser
