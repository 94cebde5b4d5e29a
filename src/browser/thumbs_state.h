// SPDX-License-Identifier: MIT
// What the browser window keeps for its thumbnail passes and its preview
// (karumia_main_passes.cpp, karumia_main_thumbs.cpp).
#pragma once

#include <memory>

#include <QHash>
#include <QListWidget>

#include "browser/rebuild.h"
#include "browser/thumbnails/preview_decoder.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "common/karumia_crc.h"

class QTimer;

namespace karumia::browser {

struct ThumbsState;

// The files in the list view's sight whose cells have not come yet go first
// (the list scrolled during a rebuild).
void preferCellsInSight(QListWidget* view, ThumbsState& t);

struct ThumbsState {
    ThumbsState() { crc.setAlgorithm(1); }

    common::Karumia_CRC crc;
    ThumbnailPipeline pipeline;
    // The newest rebuild: under way, done, or ended by the window's close.
    std::shared_ptr<Rebuild> rebuild;
    // The content keys of the last checksum pass, by full path.
    QHash<QString, CellKey> contentKeys;
    // The click's decode, and the timer that looks for its end while the
    // window goes on answering.
    std::unique_ptr<PreviewDecoder> preview;
    QTimer* previewPoll = nullptr;
};

} // namespace karumia::browser
