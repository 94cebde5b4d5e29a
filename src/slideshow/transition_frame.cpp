// SPDX-License-Identifier: MIT
#include "slideshow/transition_frame.h"
#include "rules/centre_step.h"
#include "rules/colour.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <immintrin.h>

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace karumia::slideshow {

namespace {

using rules::CentreStep;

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
    int srcW = 0; // pixels in a source row
};

// How far down the source rows are fetched ahead: one memory latency of
// work for the narrow bands of the vertical axis.
constexpr int rowsAhead = 4;

// Destination pixels per prefetch: at least every half cache line of source.
constexpr std::size_t prefetchPixels = 8;

std::atomic<bool> g_vectorCopies = true;

bool cpuHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Eight destination pixels at a time from a window of sixteen source pixels:
// where a copy shrinks by less than two, its eight pixels lie in one window.
// Eights that do not, or whose window would pass the row's end, go one by one.
// Returns how many pixels it drew, a multiple of eight.
__attribute__((target("avx2"))) std::size_t copyEightsAvx2(std::uint32_t* out,
    const std::uint32_t* srow, const int* map, std::size_t count, const char* ahead, int srcW)
{
    const __m256i seven = _mm256_set1_epi32(7);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_prefetch(ahead + 4 * std::size_t(map[i]), _MM_HINT_T0);
        const int base = map[i];
        if (map[i + 7] - base < 16 && base + 16 <= srcW) {
            const __m256i index
                = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + i)),
                    _mm256_set1_epi32(base));
            const __m256i low = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(srow + base)), index);
            const __m256i high = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(srow + base + 8)), index);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi32(index, seven)));
        } else {
            for (std::size_t j = i; j < i + 8; ++j)
                out[j] = srow[map[j]];
        }
    }
    _mm256_zeroupper();
    return i;
}
#endif

// The background goes around the caches: no line is read only to be
// overwritten whole, which halves the memory traffic of a mostly empty frame.
void fillRun(std::uint32_t* a, std::uint32_t* b, std::uint32_t v)
{
#if defined(__x86_64__) || defined(__i386__)
    if (b - a >= 64) {
        while (reinterpret_cast<std::uintptr_t>(a) & 15)
            *a++ = v;
        const __m128i value = _mm_set1_epi32(static_cast<int>(v));
        for (; a + 4 <= b; a += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(a), value);
    }
#endif
    std::fill(a, b, v);
}

void drawRows(const Frame& f, int yBegin, int yEnd)
{
    const bool eights = cpuHasAvx2() && g_vectorCopies.load(std::memory_order_relaxed);
    // The source row of every copy at the block's first row, then stepped.
    // And the source row rowsAhead rows further down, to be fetched early.
    std::vector<CentreStep> rows;
    std::vector<CentreStep> ahead;
    rows.reserve(f.count);
    ahead.reserve(f.count);
    for (std::size_t c = 0; c < f.count; ++c) {
        const Prepared& p = f.prepared[c];
        rows.emplace_back(std::max(yBegin, p.y0) - p.to.y, p.to.h, p.from.h);
        ahead.emplace_back(std::max(yBegin, p.y0) + rowsAhead - p.to.y, p.to.h, p.from.h);
    }
    // Rows go in small blocks, each copy through the whole block in turn: the
    // destination is written nearly in order, a few rows at a time, while every
    // copy walks its source rows in order. Larger blocks scatter the writes
    // over more rows than the caches keep for the narrow vertical bands.
    constexpr int blockRows = 4;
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
            CentreStep& later = ahead[c];
            for (int y = from; y < to; ++y) {
                const auto* srow = reinterpret_cast<const std::uint32_t*>(
                    f.sbits + (p.from.y + row.q) * f.sstride);
                row.next();
                auto* drow = reinterpret_cast<std::uint32_t*>(f.dbits + y * f.dstride);
                int& rowDone = done[y - top];
                if (p.x0 > rowDone)
                    fillRun(drow + rowDone, drow + p.x0, f.background);
                rowDone = std::max(rowDone, p.x1);
                std::uint32_t* out = drow + p.x0;
                // The source row of a destination row further down is fetched
                // while this one is copied; it is seldom the next row in memory.
                const auto* ahead = reinterpret_cast<const char*>(y + rowsAhead < p.y1
                        ? f.sbits + (p.from.y + later.q) * f.sstride
                        : reinterpret_cast<const uchar*>(srow));
                later.next();
                std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
                if (eights)
                    i = copyEightsAvx2(out, srow, map, p.colCount, ahead, f.srcW);
#endif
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
            fillRun(drow + done[y - top], drow + f.W, f.background);
        }
    }
#if defined(__x86_64__) || defined(__i386__)
    // The streamed stores reach memory before the block counts as drawn.
    _mm_sfence();
#endif
}

// Workers that draw blocks of rows beside the caller.
QThreadPool& framePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 7));
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Below this many pixels one thread draws the frame faster than several.
constexpr qsizetype parallelPixels = 512 * 384;
// About this many pixels for each thread: three helpers at 1920 x 1080, seven
// at 3840 x 2160.
constexpr qsizetype pixelsPerThread = 512 * 1024;
// Rows of one block handed to a thread: a multiple of the rows drawRows keeps in cache.
constexpr int rowsPerBlock = 64;

} // namespace

bool setVectorCopies(bool on)
{
    g_vectorCopies = on;
    return on && cpuHasAvx2();
}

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
    f.srcW = src.width();

    QThreadPool& pool = framePool();
    if (qsizetype(W) * H < parallelPixels) {
        drawRows(f, 0, H);
        return true;
    }
    // Blocks of rows touch disjoint pixels. They are handed out one by one to
    // whoever asks first, the caller included, and the frame is whole when all
    // are drawn: a worker the system runs late takes fewer blocks or none, and
    // the frame does not wait for it to start.
    struct Shared {
        std::atomic<int> next = 0;
        QSemaphore drawn;
    };
    const auto shared = std::make_shared<Shared>();
    const int blocks = (H + rowsPerBlock - 1) / rowsPerBlock;
    const auto drawBlocks = [&f, H, blocks](Shared& s) {
        for (int b; (b = s.next.fetch_add(1)) < blocks;) {
            drawRows(f, b * rowsPerBlock, std::min(H, (b + 1) * rowsPerBlock));
            s.drawn.release();
        }
    };
    // A worker that starts after the last block was handed out touches only
    // the shared counter, which it keeps alive.
    const int workers = static_cast<int>(
        std::min<qsizetype>(pool.maxThreadCount(), qsizetype(W) * H / pixelsPerThread));
    for (int w = 0; w < workers; ++w)
        pool.start([shared, drawBlocks] { drawBlocks(*shared); });
    drawBlocks(*shared);
    shared->drawn.acquire(blocks);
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
