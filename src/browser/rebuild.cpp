// SPDX-License-Identifier: MIT
#include "browser/rebuild.h"

#include <algorithm>

#include <QListWidget>

#include "browser/desktop_controls.h"
#include "browser/image_list.h"
#include "browser/karumia_main.h"
#include "browser/thumbnails/cell_icon.h"
#include "browser/thumbnails/thumbnail_cell.h"

namespace karumia::browser {

// Carries a folder's cells from their reads into the list view and the image list, which advance
// separately: m_made counts the items made, m_next the entries added. setItems() sizes the
// per-file arrays, so it comes before any placing. Cells land in m_arrived in any order, and
// addEntries() drains them strictly by index. Once Ended, the stage stays so; the placing methods
// do not test it, so their caller has to.
void Rebuild::end()
{
    if (m_stage == Stage::Ended)
        return;
    m_stage = Stage::Ended;
    if (m_files.cells)
        m_files.cells->cancel();
    if (m_files.sums)
        m_files.sums->cancel();
}

void Rebuild::setItems(QStringList names, QStringList keys, const QImage& tile)
{
    m_contentKeys.assign(std::size_t(keys.size()), std::nullopt);
    m_arrived.clear();
    m_arrived.resize(std::size_t(keys.size()));
    m_icons.clear();
    m_next = 0;
    m_made = 0;
    m_latest.reset();
    m_waiting = cellIcon(CompactCell(tile));
    m_names = std::move(names);
    m_keys = std::move(keys);
}

void Rebuild::setReads(ThumbnailPipeline::Files files)
{
    m_files = std::move(files);
    if (ended())
        end();
}

void Rebuild::setContentKeys(std::vector<std::optional<CellKey>> keys)
{
    // Padded with empty keys or cut, so that there is one slot per file whatever the length handed
    // in.
    keys.resize(m_contentKeys.size());
    m_contentKeys = std::move(keys);
}

QIcon Rebuild::iconOf(const CompactCell& cell)
{
    auto icon = m_icons.find(cell.id());
    if (icon == m_icons.end())
        icon = m_icons.insert(cell.id(), cellIcon(cell));
    return *icon;
}

void Rebuild::makeItems(QListWidget* view, const ImageList& entries)
{
    constexpr int ItemsAtOnce = 8192;
    // Each call goes on where the last stopped: 20000 files take three calls, of 8192, 8192 and
    // 3616 items.
    const int end = std::min<int>(count(), m_made + ItemsAtOnce);
    for (; m_made < end; ++m_made) {
        const std::size_t i = std::size_t(m_made);
        QIcon icon = m_waiting;
        // Cells below m_next have left m_arrived for the image list, so their icons come from
        // there.
        if (m_made < m_next)
            icon = iconOf(entries.compactCell(m_made));
        else if (m_arrived[i])
            icon = iconOf(m_arrived[i]->cell);
        auto* item = new ThumbnailItem(icon, m_names[qsizetype(i)]);
        item->setData(Karumia_main::KeyRole, m_keys[qsizetype(i)]);
        view->addItem(item);
    }
}

void Rebuild::placeCell(QListWidget* view, int i, CellResult result)
{
    std::optional<CellResult>& arrived = m_arrived[std::size_t(i)];
    // A camera's thumbnail shown ahead of its file's result, never after it.
    if (result.provisional && (i < m_next || (arrived && !arrived->provisional)))
        return;
    const CompactCell& cell = result.cell;
    if (!result.plain.isNull())
        seedCellIcon(cell, std::exchange(result.plain, QImage()));
    // An item not made yet gets its icon later, when makeItems() finds the cell in m_arrived.
    if (i < m_made)
        if (QListWidgetItem* item = view->item(i))
            item->setIcon(iconOf(cell));
    // The cell is a reference into result, so it is copied before result is moved away.
    m_latest = cell;
    arrived = std::move(result);
}

// setReads() must have supplied the cells before this is called.
void Rebuild::placeArrivedCells(QListWidget* view)
{
    for (const int i : m_files.cells->readyEntries())
        if (std::optional<CellResult> result = m_files.cells->tryTake(i))
            placeCell(view, i, std::move(*result));
}

void Rebuild::addEntries(
    ImageList& list, ThumbnailPipeline& pipeline, int summed, const QHash<QString, QString>& dict)
{
    // With cells 0, 1 and 3 in and four checksums known, 0 and 1 are entered and 3 waits for 2. A
    // provisional cell stops the run too, as its final result is still to replace it.
    while (m_next < summed && m_arrived[std::size_t(m_next)]
        && !m_arrived[std::size_t(m_next)]->provisional) {
        const std::size_t i = std::size_t(m_next++);
        const CellResult result = *std::exchange(m_arrived[i], std::nullopt);
        // A cell from the cache is not stored again, one given up is not stored at all, and
        // without a content key there is nothing to store it under.
        if (!result.fromCache && !result.givenUp && m_contentKeys[i])
            pipeline.keep(*m_contentKeys[i], result.cell);
        const QString& key = m_keys[qsizetype(i)];
        list.add(key, result.cell, dict.value(key));
    }
}

void Rebuild::watchCells()
{
    if (!m_files.cells->watchAny())
        postWakeUp(); // one came meanwhile
}

std::vector<int> Rebuild::cellsInSight(QListWidget* view) const
{
    const int items = view->count();
    // More items than slots would lead past the end of m_arrived below.
    if (items == 0 || items > int(m_arrived.size()))
        return {};
    // The items go left to right, then down: those in sight are a run of rows.
    const QRect sight = view->viewport()->rect();
    const auto rect = [view](int row) { return view->visualItemRect(view->item(row)); };
    int first = 0;
    // Halving finds the first item not wholly above the sight, asking for at most 17 rectangles
    // among 100000 items.
    for (int hi = items; first < hi;) {
        const int mid = first + (hi - first) / 2;
        if (rect(mid).bottom() < sight.top())
            first = mid + 1;
        else
            hi = mid;
    }
    // The same search from there on finds the first item wholly below the sight, so end itself is
    // not in sight.
    int end = first;
    for (int hi = items; end < hi;) {
        const int mid = end + (hi - end) / 2;
        if (rect(mid).top() <= sight.bottom())
            end = mid + 1;
        else
            hi = mid;
    }
    std::vector<int> wanted;
    // Entries below m_next have empty slots although their cells came, so they must be skipped or
    // they would count as wanted.
    for (int i = std::max(first, m_next); i < end; ++i)
        if (!m_arrived[std::size_t(i)] || m_arrived[std::size_t(i)]->provisional)
            wanted.push_back(i);
    return wanted;
}

} // namespace karumia::browser
