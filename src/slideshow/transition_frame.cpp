// SPDX-License-Identifier: MIT
#include "slideshow/transition_frame.h"
#include "rules/colour.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <xmmintrin.h>

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace karumia::slideshow {

namespace {

// Steps s = (2u + 1) * srcLen / (2 len) for u = 0, 1, ... without a division
// per pixel: the source pixel under the centre of destination pixel u.
struct CentreStep {
    std::int64_t q = 0;
    std::int64_t r = 0;
    std::int64_t den = 1;
    std::int64_t stepQ = 0;
    std::int64_t stepR = 0;

    CentreStep(std::int64_t u0, std::int64_t len, std::int64_t srcLen)
        : den(2 * len)
        , stepQ((2 * srcLen) / (2 * len))
        , stepR((2 * srcLen) % (2 * len))
    {
        const std::int64_t first = (2 * u0 + 1) * srcLen;
        q = first / den;
        r = first % den;
    }
    void next()
    {
        q += stepQ;
        r += stepR;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
};

// A copy with its destination clipped and its column map made; the rows are
// mapped per block of rows, so blocks can be drawn apart.
struct Prepared {
    int y0 = 0, y1 = 0; // destination rows drawn, clipped
    int x0 = 0, x1 = 0; // destination columns drawn, clipped
    std::size_t colStart = 0;
    std::size_t colCount = 0;
    BandRect to;
    BandRect from;
};

struct Frame {
    uchar* dbits = nullptr;
    const uchar* sbits = nullptr;
    qsizetype dstride = 0;
    qsizetype sstride = 0;
    int W = 0;
    QRgb background = 0;
    const Prepared* prepared = nullptr;
    std::size_t count = 0;
    const int* columns = nullptr;
};

// Destination pixels per prefetch: at least every half cache line of source.
constexpr std::size_t prefetchPixels = 8;

void drawRows(const Frame& f, int yBegin, int yEnd)
{
    // The source row of every copy at the block's first row, then stepped.
    std::vector<CentreStep> rows;
    rows.reserve(f.count);
    for (std::size_t c = 0; c < f.count; ++c) {
        const Prepared& p = f.prepared[c];
        rows.emplace_back(std::max(yBegin, p.y0) - p.to.y, p.to.h, p.from.h);
    }
    // Rows go in small blocks, each copy through the whole block in turn: the
    // block stays in cache while every copy walks its source rows in order.
    constexpr int blockRows = 32;
    for (int top = yBegin; top < yEnd; top += blockRows) {
        const int bottom = std::min(top + blockRows, yEnd);
        // Per row, the columns left of done[] are final so far (drawn by a
        // copy or filled) and nothing right of it is touched yet, so the
        // background goes only where no copy draws, before any later copy.
        int done[blockRows] = {};
        for (std::size_t c = 0; c < f.count; ++c) {
            const Prepared& p = f.prepared[c];
            const int from = std::max(top, p.y0);
            const int to = std::min(bottom, p.y1);
            const int* map = f.columns + p.colStart;
            CentreStep& row = rows[c];
            for (int y = from; y < to; ++y) {
                const auto* srow = reinterpret_cast<const std::uint32_t*>(
                    f.sbits + (p.from.y + row.q) * f.sstride);
                row.next();
                auto* drow = reinterpret_cast<std::uint32_t*>(f.dbits + y * f.dstride);
                int& rowDone = done[y - top];
                if (p.x0 > rowDone)
                    std::fill(drow + rowDone, drow + p.x0, f.background);
                rowDone = std::max(rowDone, p.x1);
                std::uint32_t* out = drow + p.x0;
                // The source row of the next destination row is fetched while
                // this one is copied; it is seldom the next row in memory.
                const auto* ahead = reinterpret_cast<const char*>(y + 1 < p.y1
                        ? f.sbits + (p.from.y + row.q) * f.sstride
                        : reinterpret_cast<const uchar*>(srow));
                std::size_t i = 0;
                for (; i + prefetchPixels <= p.colCount; i += prefetchPixels) {
                    _mm_prefetch(ahead + 4 * std::size_t(map[i]), _MM_HINT_T0);
                    for (std::size_t j = i; j < i + prefetchPixels; ++j)
                        out[j] = srow[map[j]];
                }
                _mm_prefetch(ahead + 4 * std::size_t(map[p.colCount - 1]), _MM_HINT_T0);
                for (; i < p.colCount; ++i)
                    out[i] = srow[map[i]];
            }
        }
        for (int y = top; y < bottom; ++y) {
            auto* drow = reinterpret_cast<std::uint32_t*>(f.dbits + y * f.dstride);
            std::fill(drow + done[y - top], drow + f.W, f.background);
        }
    }
}

// Workers for the blocks of rows beyond the first, which the caller draws.
QThreadPool& framePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Below this many pixels one thread draws the frame faster than several.
constexpr qsizetype parallelPixels = 512 * 384;

} // namespace

bool composeFrame(QImage& dst, const QImage& src, std::span<const BandCopy> copies, QRgb background)
{
    if (dst.format() != QImage::Format_RGB32 || src.format() != QImage::Format_RGB32 || dst.isNull()
        || src.isNull() || dst.constBits() == src.constBits())
        return false;
    const int W = dst.width();
    const int H = dst.height();

    thread_local std::vector<Prepared> prepared;
    thread_local std::vector<int> columns;
    prepared.clear();
    columns.clear();
    for (const BandCopy& c : copies) {
        if (c.to.w < 0 || c.to.h < 0 || c.from.w <= 0 || c.from.h <= 0 || c.from.x < 0
            || c.from.y < 0 || c.from.x + c.from.w > src.width()
            || c.from.y + c.from.h > src.height())
            return false;
        if (c.to.w == 0 || c.to.h == 0)
            continue;
        Prepared p;
        p.to = c.to;
        p.from = c.from;
        p.x0 = std::max(c.to.x, 0);
        p.x1 = std::min(c.to.x + c.to.w, W);
        p.y0 = std::max(c.to.y, 0);
        p.y1 = std::min(c.to.y + c.to.h, H);
        if (p.x0 >= p.x1 || p.y0 >= p.y1)
            continue;
        p.colStart = columns.size();
        CentreStep col(p.x0 - c.to.x, c.to.w, c.from.w);
        for (int x = p.x0; x < p.x1; ++x, col.next())
            columns.push_back(c.from.x + static_cast<int>(col.q));
        p.colCount = columns.size() - p.colStart;
        prepared.push_back(p);
    }

    Frame f;
    f.dbits = dst.bits();
    f.sbits = src.constBits();
    f.dstride = dst.bytesPerLine();
    f.sstride = src.bytesPerLine();
    f.W = W;
    f.background = background;
    f.prepared = prepared.data();
    f.count = prepared.size();
    f.columns = columns.data();

    QThreadPool& pool = framePool();
    const int blocks = qsizetype(W) * H >= parallelPixels ? pool.maxThreadCount() + 1 : 1;
    if (blocks == 1) {
        drawRows(f, 0, H);
        return true;
    }
    // Blocks of rows touch disjoint pixels; the frame is whole when all are done.
    QSemaphore done;
    const auto rowOf = [&](int block) { return static_cast<int>(qsizetype(H) * block / blocks); };
    for (int b = 1; b < blocks; ++b) {
        pool.start([&f, &done, from = rowOf(b), to = rowOf(b + 1)] {
            drawRows(f, from, to);
            done.release();
        });
    }
    drawRows(f, 0, rowOf(1));
    done.acquire(blocks - 1);
    return true;
}

void drawBands(platform::HDC display, platform::HDC source, Variant variant, int k, int W, int H,
    std::int32_t backBgr)
{
    thread_local std::vector<BandCopy> copies;
    copies.clear();
    for (int i = 0; i <= lastBand(variant.Axis, W, H); ++i)
        copies.push_back(
            { bandDestination(variant, k, i, W, H), bandSource(variant.Axis, i, W, H) });
    QImage* to = platform::dcImage(display);
    const QImage* from = platform::dcImage(source);
    const QRgb back = rules::rgbFromBgr(backBgr);
    if (to && from && to->size() == QSize(W, H) && composeFrame(*to, *from, copies, back))
        return;
    // A slot never loaded, or a surface of another size: call by call, so what
    // cannot be copied is simply left out.
    platform::FillRect(display, 0, 0, W, H, backBgr);
    for (const BandCopy& c : copies)
        platform::StretchBlt(display, c.to.x, c.to.y, c.to.w, c.to.h, source, c.from.x, c.from.y,
            c.from.w, c.from.h, platform::SRCCOPY);
}

} // namespace karumia::slideshow
