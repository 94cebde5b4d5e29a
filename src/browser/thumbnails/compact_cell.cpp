// SPDX-License-Identifier: MIT
#include "browser/thumbnails/compact_cell.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <zlib.h>

#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"

namespace karumia::browser {

namespace {

std::atomic<std::uint64_t> nextId = 1;

// The largest cell packed: 16 logical pixels to a device one would be far past any screen.
constexpr int LargestSide = ThumbCellSide * 16;

// A square opaque 32-bit cell, of any screen's scale.
bool isCellShaped(const QImage& image)
{
    const int side = image.width();
    if (side <= 0 || side > LargestSide || image.height() != side
        || image.format() != QImage::Format_RGB32)
        return false;
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x)
            if (qAlpha(row[x]) != 0xFF)
                return false;
    }
    return true;
}

// The tile of a cell side pixels wide.
QImage referenceTile(int side)
{
    return thumbnailTile(side).convertToFormat(QImage::Format_RGB32);
}

// The median edge predictor from the left (a), upper (b) and upper-left (c)
// neighbours: a + b - c held between a and b. Neighbours outside the plane
// count as 0, so the first row predicts from the left and the first column
// from above.
inline int median(int a, int b, int c)
{
    return std::clamp(a + b - c, std::min(a, b), std::max(a, b));
}

// One plane of w x h values, row after row, to its prediction errors.
void toErrors(const uchar* values, uchar* errors, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const uchar* row = values + y * w;
        uchar* out = errors + y * w;
        if (y == 0) {
            out[0] = row[0];
            for (int x = 1; x < w; ++x)
                out[x] = uchar(row[x] - row[x - 1]);
            continue;
        }
        const uchar* up = row - w;
        out[0] = uchar(row[0] - up[0]);
        for (int x = 1; x < w; ++x)
            out[x] = uchar(row[x] - median(row[x - 1], up[x], up[x - 1]));
    }
}

// The other way: each value from its error and the values restored before it.
void fromErrors(const uchar* errors, uchar* values, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const uchar* in = errors + y * w;
        uchar* row = values + y * w;
        if (y == 0) {
            row[0] = in[0];
            for (int x = 1; x < w; ++x)
                row[x] = uchar(in[x] + row[x - 1]);
            continue;
        }
        const uchar* up = row - w;
        row[0] = uchar(in[0] + up[0]);
        for (int x = 1; x < w; ++x)
            row[x] = uchar(in[x] + median(row[x - 1], up[x], up[x - 1]));
    }
}

// Raw deflate (no header, no checksum: the bytes never leave memory) with
// run-length matching only: the errors are short-lived values whose gain is
// in their Huffman codes, and this is several times faster than a full search.
QByteArray deflateRaw(const uchar* data, int size)
{
    // One packer for each thread, reset for each cell: setting one up takes
    // and clears a quarter of a megabyte, more than packing a cell.
    struct Packer {
        z_stream z {};
        bool ready = deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
        Packer() = default;
        Packer(const Packer&) = delete;
        Packer& operator=(const Packer&) = delete;
        ~Packer()
        {
            if (ready)
                deflateEnd(&z);
        }
    };
    thread_local Packer packer;
    z_stream& z = packer.z;
    if (!packer.ready || deflateReset(&z) != Z_OK)
        return QByteArray();
    QByteArray out(qsizetype(deflateBound(&z, uLong(size))), Qt::Uninitialized);
    z.next_in = const_cast<uchar*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const qsizetype written = qsizetype(z.total_out);
    if (rc != Z_STREAM_END)
        return QByteArray();
    out.truncate(written);
    out.squeeze();
    return out;
}

bool inflateRaw(const QByteArray& in, uchar* out, int size)
{
    z_stream z {};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = out;
    z.avail_out = uInt(size);
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out == uLong(size);
    inflateEnd(&z);
    return whole;
}

} // namespace

CompactCell::CompactCell(const QImage& cell)
{
    auto packed = std::make_shared<Packed>();
    packed->id = nextId++;
    if (!isCellShaped(cell)) {
        packed->plain = cell;
        m_packed = std::move(packed);
        return;
    }
    const int side = cell.width();
    packed->side = side;
    const QImage tile = referenceTile(side);
    if (tile.size() != cell.size()) {
        packed->plain = cell;
        m_packed = std::move(packed);
        return;
    }
    // The box outside which the cell is the tile: only the picture and its
    // border are stored.
    int left = side, top = side, right = -1, bottom = -1;
    for (int y = 0; y < side; ++y) {
        const auto* c = reinterpret_cast<const QRgb*>(cell.constScanLine(y));
        const auto* t = reinterpret_cast<const QRgb*>(tile.constScanLine(y));
        int x0 = 0;
        while (x0 < side && ((c[x0] ^ t[x0]) & 0xFFFFFF) == 0)
            ++x0;
        if (x0 == side)
            continue;
        int x1 = side - 1;
        while (((c[x1] ^ t[x1]) & 0xFFFFFF) == 0)
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) { // the tile alone
        m_packed = std::move(packed);
        return;
    }
    packed->box = QRect(QPoint(left, top), QPoint(right, bottom));
    const int w = packed->box.width();
    const int h = packed->box.height();
    const int n = w * h;
    // The box's three planes (red, green, blue) of the difference to the tile,
    // each as the errors of the median edge prediction, which are small on a
    // picture's smooth parts.
    std::vector<uchar> planes(std::size_t(3 * n));
    for (int y = 0; y < h; ++y) {
        const auto* c = reinterpret_cast<const QRgb*>(cell.constScanLine(top + y)) + left;
        const auto* t = reinterpret_cast<const QRgb*>(tile.constScanLine(top + y)) + left;
        uchar* r = planes.data() + y * w;
        uchar* g = r + n;
        uchar* b = g + n;
        for (int x = 0; x < w; ++x) {
            r[x] = uchar(qRed(c[x]) - qRed(t[x]));
            g[x] = uchar(qGreen(c[x]) - qGreen(t[x]));
            b[x] = uchar(qBlue(c[x]) - qBlue(t[x]));
        }
    }
    std::vector<uchar> errors(std::size_t(3 * n));
    for (int p = 0; p < 3; ++p)
        toErrors(planes.data() + p * n, errors.data() + p * n, w, h);
    packed->deflated = deflateRaw(errors.data(), int(errors.size()));
    if (packed->deflated.isEmpty()) { // no memory for the packer: kept whole
        packed->box = QRect();
        packed->plain = cell;
    }
    m_packed = std::move(packed);
}

QImage CompactCell::image() const
{
    if (!m_packed)
        return QImage();
    if (!m_packed->plain.isNull())
        return m_packed->plain;
    QImage cell = referenceTile(m_packed->side).copy();
    const QRect& b = m_packed->box;
    if (b.isEmpty())
        return cell;
    const int w = b.width();
    const int h = b.height();
    std::vector<uchar> errors(std::size_t(3 * w * h));
    std::vector<uchar> planes(std::size_t(3 * w * h));
    if (!inflateRaw(m_packed->deflated, errors.data(), int(errors.size())))
        return QImage();
    for (int p = 0; p < 3; ++p)
        fromErrors(errors.data() + p * w * h, planes.data() + p * w * h, w, h);
    const uchar* r = planes.data();
    const uchar* g = r + w * h;
    const uchar* bl = g + w * h;
    for (int y = 0; y < h; ++y) {
        auto* c = reinterpret_cast<QRgb*>(cell.scanLine(b.top() + y)) + b.left();
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            c[x] = qRgb(
                uchar(qRed(c[x]) + r[i]), uchar(qGreen(c[x]) + g[i]), uchar(qBlue(c[x]) + bl[i]));
        }
    }
    return cell;
}

int CompactCell::side() const
{
    if (!m_packed)
        return 0;
    return m_packed->plain.isNull() ? m_packed->side : m_packed->plain.width();
}

std::int64_t CompactCell::bytes() const
{
    if (!m_packed)
        return 0;
    return std::int64_t(sizeof(Packed)) + m_packed->deflated.capacity()
        + (m_packed->plain.isNull() ? 0 : m_packed->plain.sizeInBytes());
}

} // namespace karumia::browser
