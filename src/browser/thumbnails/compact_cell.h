// SPDX-License-Identifier: MIT
// A finished thumbnail cell held in a few kilobytes instead of 56: what it adds
// to the background tile inside the box where it differs, as prediction
// errors, deflated. Unpacking gives the cell back bit for bit. Copies share
// one packed buffer.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QRect>

namespace karumia::browser {

class CompactCell {
public:
    CompactCell() = default;
    // Any image: a cell of the usual kind (square at some screen's scale, on
    // the tile of its side, opaque 32-bit) is packed, anything else is kept as it is.
    explicit CompactCell(const QImage& cell);

    bool isNull() const { return !m_packed; }
    // The cell as it was given.
    QImage image() const;
    // Its width (and height), without unpacking it.
    int side() const;
    // The bytes it takes.
    std::int64_t bytes() const;
    // The same for every copy of one packed cell, and never reused by another
    // one; 0 for a null cell.
    std::uint64_t id() const { return m_packed ? m_packed->id : 0; }

private:
    struct Packed {
        std::uint64_t id = 0;
        int side = 0; // the cell's width and height
        QRect box; // where the cell differs from the tile; empty: the tile itself
        QByteArray deflated; // the box's three planes of prediction errors
        QImage plain; // a cell of another kind, kept as it is
    };
    std::shared_ptr<const Packed> m_packed;
};

} // namespace karumia::browser
