// SPDX-License-Identifier: MIT
// Finished thumbnail cells kept across rebuilds, keyed by what the file holds
// (its CRC-32 and its size), not by its name; least recently used out first.
// Cells are held compact, the budget counts their packed bytes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include <QCache>
#include <QHashFunctions>

#include "browser/thumbnails/compact_cell.h"

namespace karumia::browser {

// A file's content: its CRC-32 and length alone are shared by different files
// often enough (one pair among 50 000 small pictures) to show one file's cell
// for another, so a 64-bit hash of the bytes goes with them.
struct CellKey {
    std::uint32_t crc = 0;
    std::int64_t size = 0;
    std::uint64_t digest = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

inline size_t qHash(const CellKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.crc, key.size, key.digest);
}

class CellCache {
public:
    static constexpr std::int64_t DefaultBudgetBytes = 256LL * 1024 * 1024;

    explicit CellCache(std::int64_t budgetBytes = DefaultBudgetBytes);

    // A hit makes the cell the most recently used. Any thread: the workers of
    // a rebuild look up what a file's checksum names.
    std::optional<CompactCell> find(const CellKey& key);
    void insert(const CellKey& key, const CompactCell& cell);
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_cells.clear();
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_cells.count());
    }
    std::int64_t bytes() const
    {
        std::lock_guard lock(m_mutex);
        return std::int64_t(m_cells.totalCost());
    }

private:
    mutable std::mutex m_mutex;
    QCache<CellKey, CompactCell> m_cells; // cost in bytes
};

} // namespace karumia::browser
