// SPDX-License-Identifier: MIT
// The image list ImgThumb: ordered cells, each with its key (a file's full
// path) and its tag (that file's checksum text); the list's own tag holds the
// folder signature. Cells are held compact (a few kilobytes each), so that a
// folder of a hundred thousand files fits in memory; an entry is unpacked
// when it is asked for.
#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QString>

#include "browser/thumbnails/compact_cell.h"

namespace karumia::browser {

class ImageList {
public:
    // An entry as asked for: its cell unpacked.
    struct Entry {
        QString key;
        QImage cell;
        QString tag;
    };

    QString tag;

    void clear() { m_entries.clear(); }
    void add(const QString& key, const CompactCell& cell, const QString& entryTag = QString())
    {
        m_entries.push_back({ key, cell, entryTag });
    }
    void add(const QString& key, const QImage& cell, const QString& entryTag = QString())
    {
        add(key, CompactCell(cell), entryTag);
    }
    int count() const { return static_cast<int>(m_entries.size()); }
    // Zero-based, in the order of adding.
    Entry at(int i) const
    {
        const Stored& e = m_entries.at(static_cast<std::size_t>(i));
        return { e.key, e.cell.image(), e.tag };
    }
    const QString& key(int i) const { return m_entries.at(static_cast<std::size_t>(i)).key; }
    const QString& entryTag(int i) const { return m_entries.at(static_cast<std::size_t>(i)).tag; }
    const CompactCell& compactCell(int i) const
    {
        return m_entries.at(static_cast<std::size_t>(i)).cell;
    }
    // The first entry with exactly this key.
    std::optional<Entry> entry(const QString& key) const
    {
        const int i = indexOf(key);
        return i < 0 ? std::nullopt : std::optional<Entry>(at(i));
    }
    // The first entry with exactly this key, taken out; the rest keep their order.
    void remove(const QString& key)
    {
        const int i = indexOf(key);
        if (i >= 0)
            m_entries.erase(m_entries.begin() + i);
    }
    int indexOf(const QString& key) const
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].key == key)
                return static_cast<int>(i);
        return -1;
    }

private:
    struct Stored {
        QString key;
        CompactCell cell;
        QString tag;
    };
    std::vector<Stored> m_entries;
};

} // namespace karumia::browser
