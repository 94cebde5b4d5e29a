// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_cache.h"

namespace karumia::browser {

// Puts a mutex around a QCache; find() copies the cell under the lock, since another thread's
// insert() could evict it.
CellCache::CellCache(std::int64_t budgetBytes)
    : m_cells(qsizetype(budgetBytes))
{
}

std::optional<CompactCell> CellCache::find(const CellKey& key)
{
    std::lock_guard lock(m_mutex);
    if (const CompactCell* cell = m_cells.object(key))
        return *cell;
    return std::nullopt;
}

void CellCache::insert(const CellKey& key, const CompactCell& cell)
{
    const qsizetype cost = std::max<qsizetype>(1, qsizetype(cell.bytes()));
    std::lock_guard lock(m_mutex);
    // QCache owns the new object and deletes it at once if its cost exceeds the whole budget.
    m_cells.insert(key, new CompactCell(cell), cost);
}

} // namespace karumia::browser
