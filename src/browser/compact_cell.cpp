// SPDX-License-Identifier: MIT
#include "browser/compact_cell.h"

#include <atomic>

#include "browser/thumbnail_cell.h"
#include "browser/thumbnail_rules.h"

namespace karumia::browser {

namespace {

// Holds a thumbnail cell in little memory by deflating its difference to the tile. The constructor
// splits that difference into colour planes of left-neighbour steps, and image() undoes the steps
// against the same tile. A cell that does not fit the scheme is kept whole in plain. Each packed
// record takes its id from this atomic counter, so threads can draw ids at the same time.
std::atomic<std::uint64_t> nextId = 1;

// Fastest deflate level: the planes are mostly runs of zero (the tile) and
// small differences (the picture), which every level packs alike.
constexpr int DeflateLevel = 1;
constexpr int Side = ThumbCellSide;
constexpr int Pixels = Side * Side;

// Each alpha must be 0xFF because image() rebuilds pixels with qRgb, which sets it so; another
// value would be lost.
bool isCellShaped(const QImage& image)
{
    if (image.size() != QSize(Side, Side) || image.format() != QImage::Format_RGB32)
        return false;
    for (int y = 0; y < Side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < Side; ++x)
            if (qAlpha(row[x]) != 0xFF)
                return false;
    }
    return true;
}

const QImage& referenceTile()
{
    // Converted once and kept, as packing and unpacking must use identical pixels.
    static const QImage tile = thumbnailTile().convertToFormat(QImage::Format_RGB32);
    return tile;
}

} // namespace

CompactCell::CompactCell(const QImage& cell)
{
    auto packed = std::make_shared<Packed>();
    packed->id = nextId++;
    const QImage& tile = referenceTile();
    if (!isCellShaped(cell) || tile.size() != cell.size()) {
        // deflated stays empty here, which is how image() knows to return plain.
        packed->plain = cell;
        m_packed = std::move(packed);
        return;
    }
    // Three planes (red, green, blue) of the difference to the tile, each row
    // as steps from its left neighbour: zero where the tile shows, small on a
    // picture's smooth parts.
    QByteArray planes(3 * Pixels, Qt::Uninitialized);
    auto* r = reinterpret_cast<uchar*>(planes.data());
    uchar* g = r + Pixels;
    uchar* b = g + Pixels;
    for (int y = 0; y < Side; ++y) {
        const auto* c = reinterpret_cast<const QRgb*>(cell.constScanLine(y));
        const auto* t = reinterpret_cast<const QRgb*>(tile.constScanLine(y));
        // Each row starts from zero, and image() restarts in the same way.
        uchar lr = 0, lg = 0, lb = 0;
        for (int x = 0; x < Side; ++x) {
            // The difference wraps modulo 256: cell 10 over tile 200 gives 66, and image() gets
            // 200 + 66 = 266, again 10. If the left difference was 60, the stored step is 6.
            const uchar dr = uchar(qRed(c[x]) - qRed(t[x]));
            const uchar dg = uchar(qGreen(c[x]) - qGreen(t[x]));
            const uchar db = uchar(qBlue(c[x]) - qBlue(t[x]));
            const int i = y * Side + x;
            r[i] = uchar(dr - lr);
            g[i] = uchar(dg - lg);
            b[i] = uchar(db - lb);
            lr = dr;
            lg = dg;
            lb = db;
        }
    }
    packed->deflated = qCompress(planes, DeflateLevel);
    // Drops spare capacity, which bytes() would count.
    packed->deflated.squeeze();
    m_packed = std::move(packed);
}

QImage CompactCell::image() const
{
    if (!m_packed)
        return QImage();
    if (m_packed->deflated.isEmpty())
        return m_packed->plain;
    const QByteArray planes = qUncompress(m_packed->deflated);
    const QImage& tile = referenceTile();
    // qUncompress returns an empty array on failure, so this check must come before the planes are
    // indexed.
    if (planes.size() != 3 * Pixels)
        return QImage();
    QImage cell(Side, Side, QImage::Format_RGB32);
    const auto* r = reinterpret_cast<const uchar*>(planes.constData());
    const uchar* g = r + Pixels;
    const uchar* b = g + Pixels;
    for (int y = 0; y < Side; ++y) {
        auto* c = reinterpret_cast<QRgb*>(cell.scanLine(y));
        const auto* t = reinterpret_cast<const QRgb*>(tile.constScanLine(y));
        uchar dr = 0, dg = 0, db = 0;
        for (int x = 0; x < Side; ++x) {
            const int i = y * Side + x;
            dr = uchar(dr + r[i]);
            dg = uchar(dg + g[i]);
            db = uchar(db + b[i]);
            c[x] = qRgb(uchar(qRed(t[x]) + dr), uchar(qGreen(t[x]) + dg), uchar(qBlue(t[x]) + db));
        }
    }
    return cell;
}

// Counts the record, the reserved size of the deflated data and the pixels of a plain picture.
std::int64_t CompactCell::bytes() const
{
    if (!m_packed)
        return 0;
    return std::int64_t(sizeof(Packed)) + m_packed->deflated.capacity()
        + (m_packed->plain.isNull() ? 0 : m_packed->plain.sizeInBytes());
}

} // namespace karumia::browser
