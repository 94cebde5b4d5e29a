// SPDX-License-Identifier: MIT
// A worker's task for one file of a folder change: its look at the file's
// start comes first where it has one, then one read of the whole file, in its
// read turn, from which the checksum, the content key and the cell all come.
#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include "browser/thumbnails/compact_cell.h"
#include "browser/thumbnails/thumbnail_cache.h"
#include "browser/thumbnails/thumbnail_pipeline.h"

namespace karumia::browser {

class Looks;
class ReadTurns;
class SharedLooks;
class WorkOrder;

struct WholeRead {
    ThumbnailPipeline::Checksums sums;
    ThumbnailPipeline::Cells cells;
    QStringList paths;
    std::shared_ptr<ReadTurns> turns;
    std::shared_ptr<WorkOrder> order;
    std::shared_ptr<Looks> looked;
    int count = 0; // tasks from count on are looks at files' starts
    FileReader reader;
    std::shared_ptr<CellCache> cache;
    BytesCellMaker maker;
    std::shared_ptr<SharedLooks> shared; // none: no shared thumbnails
    QImage tile;
    QImage invalid;
    CompactCell invalidCompact;
    std::shared_ptr<std::atomic<int>> busyGivenUp;

    // Task i: file i, or from count on the look at the start of a file.
    void operator()(int i) const;
};

// The results of file i whose read was given up: no checksum, the invalid
// cell, never kept.
void putGivenUp(OrderedResults<FileChecksum>& sums, OrderedResults<CellResult>& cells, int i,
    const CompactCell& invalid);

// Each worker reads its next file into the memory of its last one.
QByteArray takeSpare();
void keepSpare(QByteArray&& bytes);

} // namespace karumia::browser
