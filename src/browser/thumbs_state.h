// SPDX-License-Identifier: MIT
// What the browser window keeps for its thumbnail passes and its preview
// (karumia_main_passes.cpp, karumia_main_thumbs.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QStringList>

#include "browser/thumbnails/preview_decoder.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "common/karumia_crc.h"

class QTimer;

namespace karumia::browser {

// Every item added to the list view makes it lay out all of its items again at
// the next yield, so adding them one by one between yields costs a layout of
// the whole list per yield: quadratic in the folder's size. Items wait here
// and go over in batches that grow with the list, so that a pass costs a few
// layouts of the whole list, and the list still fills while the pass runs.
class ItemBatches {
public:
    explicit ItemBatches(QListWidget* view)
        : m_view(view)
    {
    }
    ~ItemBatches() { qDeleteAll(m_waiting); }
    ItemBatches(const ItemBatches&) = delete;
    ItemBatches& operator=(const ItemBatches&) = delete;

    void add(QListWidgetItem* item)
    {
        if (m_waiting.empty())
            m_since.start();
        m_waiting.push_back(item);
        if (m_waiting.size() >= std::max<std::size_t>(FirstBatch, std::size_t(m_view->count())))
            flush();
    }
    void flush()
    {
        for (QListWidgetItem* item : m_waiting)
            m_view->addItem(item);
        m_waiting.clear();
    }
    // Where cells come slowly (slow storage), each waits no longer than this
    // for its batch before the list shows it; the first few go over at once.
    void flushWhenWaitingLong()
    {
        if (!m_waiting.empty()
            && (m_since.elapsed() >= LongestWaitMs || m_view->count() < int(FirstBatch)))
            flush();
    }

private:
    static constexpr qint64 LongestWaitMs = 200;
    QElapsedTimer m_since;
    static constexpr std::size_t FirstBatch = 64;
    QListWidget* m_view;
    std::vector<QListWidgetItem*> m_waiting;
};

// The cells of a rebuild on their way into the list: the checksum pass reads
// each file once and adds the cells that are ready as it goes; the thumbnail
// pass adds the rest.
struct CellsUnderWay {
    std::uint64_t generation = 0; // of the pass that started them
    ThumbnailPipeline::Cells cells;
    QStringList names;
    QStringList keys;
    std::vector<std::optional<CellKey>> contentKeys;
    QHash<std::uint64_t, QIcon> icons; // cells of the same content share one icon
    std::unique_ptr<ItemBatches> items;
    int next = 0; // the next cell to go into the list
};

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
    std::optional<CellsUnderWay> underWay;
};

} // namespace karumia::browser
