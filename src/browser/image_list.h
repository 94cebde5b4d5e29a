// SPDX-License-Identifier: MIT
// The image list ImgThumb: ordered cells, each with its key (a file's full
// path) and its tag (that file's checksum text); the list's own tag holds the
// folder signature.
#pragma once

#include <vector>

#include <QImage>
#include <QString>

namespace karumia::browser {

class ImageList {
public:
    struct Entry {
        QString key;
        QImage cell;
        QString tag;
    };

    QString tag;

    void clear() { m_entries.clear(); }
    void add(const QString& key, const QImage& cell, const QString& entryTag = QString())
    {
        m_entries.push_back({ key, cell, entryTag });
    }
    int count() const { return static_cast<int>(m_entries.size()); }
    // Zero-based, in the order of adding.
    const Entry& at(int i) const { return m_entries.at(static_cast<std::size_t>(i)); }
    Entry& at(int i) { return m_entries.at(static_cast<std::size_t>(i)); }
    // The first entry with exactly this key, or nullptr.
    const Entry* entry(const QString& key) const
    {
        for (const Entry& e : m_entries)
            if (e.key == key)
                return &e;
        return nullptr;
    }
    int indexOf(const QString& key) const
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].key == key)
                return static_cast<int>(i);
        return -1;
    }

private:
    std::vector<Entry> m_entries;
};

} // namespace karumia::browser
