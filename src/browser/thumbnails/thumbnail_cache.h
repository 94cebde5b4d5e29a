// SPDX-License-Identifier: MIT
// Finished thumbnail cells kept across rebuilds, keyed by what the file holds
// (its CRC-32 and its size), not by its name; least recently used out first.
#pragma once

#include <cstdint>
#include <optional>

#include <QCache>
#include <QHashFunctions>
#include <QImage>

namespace karumia::browser {

struct CellKey {
    std::uint32_t crc = 0;
    std::int64_t size = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

inline size_t qHash(const CellKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.crc, key.size);
}

class CellCache {
public:
    static constexpr std::int64_t DefaultBudgetBytes = 256LL * 1024 * 1024;

    explicit CellCache(std::int64_t budgetBytes = DefaultBudgetBytes);

    // A hit makes the cell the most recently used.
    std::optional<QImage> find(const CellKey& key);
    void insert(const CellKey& key, const QImage& cell);
    void clear() { m_cells.clear(); }
    int count() const { return int(m_cells.count()); }
    std::int64_t bytes() const { return std::int64_t(m_cells.totalCost()) * 1024; }

private:
    QCache<CellKey, QImage> m_cells; // cost in KiB
};

} // namespace karumia::browser
