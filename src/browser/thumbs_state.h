// SPDX-License-Identifier: MIT
// What the browser window keeps for its thumbnail passes and its preview
// (karumia_main_passes.cpp, karumia_main_thumbs.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QStringList>

#include "browser/thumbnails/preview_decoder.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "common/karumia_crc.h"

class QTimer;

namespace karumia::browser {

struct ThumbsState;

// The cells of a rebuild on their way into the list. Every item is in the list
// view from the start, showing the bare tile, so that its cell can come in
// any order (those in sight first) and go into it at once; the image list
// takes the cells in list order. The checksum pass reads each file once and
// places the cells that are ready as it goes; the thumbnail pass places the rest.
struct CellsUnderWay {
    std::uint64_t generation = 0; // of the pass that started them
    ThumbnailPipeline::Cells cells;
    QStringList names;
    QStringList keys;
    std::vector<std::optional<CellKey>> contentKeys;
    // By index: a cell shown in its item, waiting for its turn in the image list.
    std::vector<std::optional<CellResult>> arrived;
    QHash<std::uint64_t, QIcon> icons; // cells of the same content share one icon
    int next = 0; // the next entry of the image list
    int made = 0; // the items made so far
    QIcon waiting; // the bare tile of the items whose cells have not come
    std::optional<CompactCell> latest; // the cell placed last
};

// The files in the list view's sight whose cells have not come yet go first
// (the list scrolled during a rebuild).
void preferCellsInSight(QListWidget* view, ThumbsState& t);

struct ThumbsState {
    ThumbsState() { crc.setAlgorithm(1); }

    common::Karumia_CRC crc;
    ThumbnailPipeline pipeline;
    // Each pass takes the next number; a pass that finds a newer number after
    // handing control to the event loop was overtaken by a new rebuild.
    std::uint64_t generation = 0;
    // Set by an overtaken checksum pass: the thumbnail pass that follows it in
    // the old folder-change handler has nothing left to do.
    bool skipThumbnails = false;
    // The content keys of the last checksum pass, by full path.
    QHash<QString, CellKey> contentKeys;
    // The click's decode, and the timer that looks for its end while the
    // window goes on answering.
    std::unique_ptr<PreviewDecoder> preview;
    QTimer* previewPoll = nullptr;
    std::shared_ptr<CellsUnderWay> underWay;
    // The reads of the checksum pass, begun with underWay's items before the
    // pass itself runs.
    ThumbnailPipeline::Files begun;
};

} // namespace karumia::browser
