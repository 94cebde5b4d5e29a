// SPDX-License-Identifier: MIT
// One folder change's making of the lists: the folder's items, its reads, its
// cells on their way into the list view and the image list, and how far its
// two passes have come. The browser window holds the newest one; a newer
// folder change ends it in one place (end()), and whoever still works for an
// ended rebuild finds it ended and leaves, touching neither list.
#pragma once

#include <optional>
#include <vector>

#include <QHash>
#include <QIcon>
#include <QStringList>

#include "browser/thumbnails/thumbnail_pipeline.h"

class QListWidget;

namespace karumia::browser {

class ImageList;

class Rebuild {
public:
    enum class Stage {
        Listing, // the folder's files are being listed
        Reading, // each file is read for its checksum and its cell
        Summed, // every checksum is in; cells are still coming
        Cells, // the thumbnail pass places the rest of the cells
        Done,
        Ended, // given up for a newer rebuild or the window's close
    };

    Stage stage() const { return m_stage; }
    bool ended() const { return m_stage == Stage::Ended; }
    // Still under way: begun and neither done nor ended.
    bool running() const { return m_stage != Stage::Done && m_stage != Stage::Ended; }
    void setStage(Stage stage)
    {
        if (!ended())
            m_stage = stage;
    }
    // Its reads cancelled, its workers left at once; it reaches no list any more.
    void end();

    // Its items: every one in the list view from the start, showing the bare
    // tile, so that its cell can come in any order (those in sight first) and
    // go into it at once; the image list takes the cells in list order.
    void setItems(QStringList names, QStringList keys, const QImage& tile);
    void setReads(ThumbnailPipeline::Files files);
    const QStringList& keys() const { return m_keys; }
    int count() const { return int(m_keys.size()); }
    // The checksum reads, taken by the checksum pass.
    const ThumbnailPipeline::Checksums& sums() const { return m_files.sums; }
    const ThumbnailPipeline::Cells& cells() const { return m_files.cells; }
    // The content key of file i, once its checksum is known.
    void setContentKey(int i, CellKey key) { m_contentKeys[std::size_t(i)] = key; }
    void setContentKeys(std::vector<std::optional<CellKey>> keys);

    // The next items of the list view, with the cells that have come for them.
    // A few thousand at a time between yields: making a hundred thousand items
    // at once would hold the window for a good part of a second.
    void makeItems(QListWidget* view, const ImageList& entries);
    // The cells that have come shown in their items, in the order they came.
    void placeArrivedCells(QListWidget* view);
    // Shows cell i in its item; it waits there for its entry in the image list.
    void placeCell(QListWidget* view, int i, CellResult result);
    // The image list takes the cells that have come, in list order, up to the
    // first file whose cell or checksum is not there yet (summed: the
    // checksums known, whose texts the entries carry); each decoded cell is
    // kept in the pipeline's cache under its content.
    void addEntries(ImageList& list, ThumbnailPipeline& pipeline, int summed,
        const QHash<QString, QString>& dict);
    // The next cell that comes wakes the UI thread from its wait.
    void watchCells();
    // The items in the list view's sight whose cells have not come yet.
    std::vector<int> cellsInSight(QListWidget* view) const;

    int entered() const { return m_next; }
    bool allEntered() const { return m_next >= count() && m_made >= count(); }
    // The cell placed last, shown by the thumbnail pass's composition boxes.
    const std::optional<CompactCell>& latest() const { return m_latest; }

private:
    QIcon iconOf(const CompactCell& cell);

    Stage m_stage = Stage::Listing;
    ThumbnailPipeline::Files m_files;
    QStringList m_names;
    QStringList m_keys;
    std::vector<std::optional<CellKey>> m_contentKeys;
    // By index: a cell shown in its item, waiting for its turn in the image list.
    std::vector<std::optional<CellResult>> m_arrived;
    QHash<std::uint64_t, QIcon> m_icons; // cells of the same content share one icon
    int m_next = 0; // the next entry of the image list
    int m_made = 0; // the items made so far
    QIcon m_waiting; // the bare tile of the items whose cells have not come
    std::optional<CompactCell> m_latest;
};

} // namespace karumia::browser
