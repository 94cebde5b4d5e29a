// SPDX-License-Identifier: MIT
#include "browser/thumbnails/compact_cell.h"

#include <algorithm>
#include <atomic>

#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"

namespace karumia::browser {

namespace {

std::atomic<std::uint64_t> nextId = 1;

// Fastest deflate level: the planes are mostly runs of zero (the tile) and
// small differences (the picture), which every level packs alike.
constexpr int DeflateLevel = 1;
constexpr int Side = ThumbCellSide;
constexpr int Pixels = Side * Side;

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

// The median edge predictor from the left, upper and upper-left neighbours.
inline int median(int a, int b, int c)
{
    if (c >= std::max(a, b))
        return std::min(a, b);
    if (c <= std::min(a, b))
        return std::max(a, b);
    return a + b - c;
}

// Turns a plane into its errors from the prediction (forward) or back (not
// forward), in place. Neighbours outside the cell count as 0.
void predictPlane(uchar* plane, bool forward)
{
    // Forward goes backwards through the plane, so that each prediction still
    // sees the original neighbours; back goes forwards, seeing restored ones.
    auto one = [plane, forward](int y, int x) {
        uchar* row = plane + y * Side;
        const int a = x > 0 ? row[x - 1] : 0;
        const int b = y > 0 ? row[x - Side] : 0;
        const int c = x > 0 && y > 0 ? row[x - Side - 1] : 0;
        const int p = median(a, b, c);
        row[x] = forward ? uchar(row[x] - p) : uchar(row[x] + p);
    };
    if (forward) {
        for (int y = Side - 1; y >= 0; --y)
            for (int x = Side - 1; x >= 0; --x)
                one(y, x);
    } else {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                one(y, x);
    }
}

const QImage& referenceTile()
{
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
        packed->plain = cell;
        m_packed = std::move(packed);
        return;
    }
    // Three planes (red, green, blue) of the difference to the tile: zero where
    // the tile shows. Each is stored as its errors from the median edge
    // prediction, which are small on a picture's smooth parts.
    QByteArray planes(3 * Pixels, Qt::Uninitialized);
    auto* d = reinterpret_cast<uchar*>(planes.data());
    for (int y = 0; y < Side; ++y) {
        const auto* c = reinterpret_cast<const QRgb*>(cell.constScanLine(y));
        const auto* t = reinterpret_cast<const QRgb*>(tile.constScanLine(y));
        for (int x = 0; x < Side; ++x) {
            const int i = y * Side + x;
            d[i] = uchar(qRed(c[x]) - qRed(t[x]));
            d[Pixels + i] = uchar(qGreen(c[x]) - qGreen(t[x]));
            d[2 * Pixels + i] = uchar(qBlue(c[x]) - qBlue(t[x]));
        }
    }
    for (int p = 0; p < 3; ++p)
        predictPlane(d + p * Pixels, true);
    packed->deflated = qCompress(planes, DeflateLevel);
    packed->deflated.squeeze();
    m_packed = std::move(packed);
}

QImage CompactCell::image() const
{
    if (!m_packed)
        return QImage();
    if (m_packed->deflated.isEmpty())
        return m_packed->plain;
    QByteArray planes = qUncompress(m_packed->deflated);
    if (planes.size() != 3 * Pixels)
        return QImage();
    auto* d = reinterpret_cast<uchar*>(planes.data());
    for (int p = 0; p < 3; ++p)
        predictPlane(d + p * Pixels, false);
    const QImage& tile = referenceTile();
    QImage cell(Side, Side, QImage::Format_RGB32);
    for (int y = 0; y < Side; ++y) {
        auto* c = reinterpret_cast<QRgb*>(cell.scanLine(y));
        const auto* t = reinterpret_cast<const QRgb*>(tile.constScanLine(y));
        for (int x = 0; x < Side; ++x) {
            const int i = y * Side + x;
            c[x] = qRgb(uchar(qRed(t[x]) + d[i]), uchar(qGreen(t[x]) + d[Pixels + i]),
                        uchar(qBlue(t[x]) + d[2 * Pixels + i]));
        }
    }
    return cell;
}

std::int64_t CompactCell::bytes() const
{
    if (!m_packed)
        return 0;
    return std::int64_t(sizeof(Packed)) + m_packed->deflated.capacity()
        + (m_packed->plain.isNull() ? 0 : m_packed->plain.sizeInBytes());
}

} // namespace karumia::browser
