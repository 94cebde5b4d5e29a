// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_cache.h"

namespace karumia::browser {

CellCache::CellCache(std::int64_t budgetBytes)
    : m_cells(qsizetype(budgetBytes / 1024))
{
}

std::optional<QImage> CellCache::find(const CellKey& key)
{
    if (const QImage* cell = m_cells.object(key))
        return *cell;
    return std::nullopt;
}

void CellCache::insert(const CellKey& key, const QImage& cell)
{
    const qsizetype cost = std::max<qsizetype>(1, cell.sizeInBytes() / 1024);
    m_cells.insert(key, new QImage(cell), cost);
}

} // namespace karumia::browser
