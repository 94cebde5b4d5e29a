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

// A copy with its destination clipped. Its rows and columns are mapped by
// each block of rows that draws it, so blocks can be drawn apart, and the
// maps are made on all the threads, only for the copies a block draws.
struct Prepared {
    int y0 = 0, y1 = 0; // destination rows drawn, clipped
    int x0 = 0, x1 = 0; // destination columns drawn, clipped
    BandRect to;
    BandRect from;
};

struct Frame {
    uchar* dbits = nullptr;
    const uchar* sbits = nullptr;
    qsizetype dstride = 0;
    qsizetype sstride = 0;
    int W = 0;
    int H = 0;
    QRgb background = 0;
    const Prepared* prepared = nullptr;
    std::size_t count = 0;
    int srcW = 0; // pixels in a source row
};

// How far down the source rows are fetched ahead: one memory latency of
// work for the narrow bands of the vertical axis.
constexpr int rowsAhead = 4;

// Destination pixels per prefetch: at least every half cache line of source.
constexpr std::size_t prefetchPixels = 8;

// A frame of at least this many bytes does not stay in the last-level cache
// beside its source (3840 x 2160 does not; 1920 x 1080 does, and is shown
// from there): its background goes around the caches.
constexpr qsizetype streamedFrameBytes = qsizetype(16) << 20;

std::atomic<FrameCopies> g_widest = FrameCopies::Avx512;

FrameCopies cpuWidest()
{
#if defined(__x86_64__) || defined(__i386__)
    static const FrameCopies widest = __builtin_cpu_supports("avx512f") ? FrameCopies::Avx512
        : __builtin_cpu_supports("avx2")                                ? FrameCopies::Avx2
                                                                        : FrameCopies::Singles;
    return widest;
#else
    return FrameCopies::Singles;
#endif
}

FrameCopies copiesInUse()
{
    return std::min(cpuWidest(), g_widest.load(std::memory_order_relaxed));
}

// The rows of one copy within a block of rows: where each destination row
// starts, its source row, and the source row to fetch early for it.
struct CopyRows {
    static constexpr int most = 4;
    int n = 0;
    std::uint32_t* out[most];
    const std::uint32_t* srow[most];
    const char* ahead[most];
};

void copySingles(const CopyRows& r, const int* map, std::size_t count)
{
    for (int k = 0; k < r.n; ++k) {
        std::uint32_t* out = r.out[k];
        const std::uint32_t* srow = r.srow[k];
        std::size_t i = 0;
        for (; i + prefetchPixels <= count; i += prefetchPixels) {
            _mm_prefetch(r.ahead[k] + 4 * std::size_t(map[i]), _MM_HINT_T0);
            for (std::size_t j = i; j < i + prefetchPixels; ++j)
                out[j] = srow[map[j]];
        }
        _mm_prefetch(r.ahead[k] + 4 * std::size_t(map[count - 1]), _MM_HINT_T0);
        for (; i < count; ++i)
            out[i] = srow[map[i]];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight destination pixels at a time from a window of sixteen source pixels:
// where a copy shrinks by less than two, its eight pixels lie in one window.
// The last pixels of a copy and of a row are loaded and stored under a mask,
// so nothing past either is touched. Eights whose window is wider go one by
// one. The window's permutation is made once for all the rows.
__attribute__((target("avx2"))) void copyAvx2(
    const CopyRows& r, const int* map, std::size_t count, int srcW)
{
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (std::size_t i = 0; i < count; i += 8) {
        const std::size_t n = std::min<std::size_t>(8, count - i);
        const int base = map[i];
        if (map[i + n - 1] - base >= 16) {
            for (int k = 0; k < r.n; ++k)
                for (std::size_t j = i; j < i + n; ++j)
                    r.out[k][j] = r.srow[k][map[j]];
            continue;
        }
        const __m256i inCopy = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n)), lanes);
        const __m256i index
            = _mm256_sub_epi32(_mm256_maskload_epi32(map + i, inCopy), _mm256_set1_epi32(base));
        const __m256i upper = _mm256_cmpgt_epi32(index, seven);
        const int inRow = srcW - base;
        const __m256i lowInRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(inRow), lanes);
        const __m256i highInRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(inRow - 8), lanes);
        for (int k = 0; k < r.n; ++k) {
            _mm_prefetch(r.ahead[k] + 4 * std::size_t(base), _MM_HINT_T0);
            const auto* from = reinterpret_cast<const int*>(r.srow[k] + base);
            __m256i low, high;
            if (inRow >= 16) {
                low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
                high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8));
            } else {
                low = _mm256_maskload_epi32(from, lowInRow);
                high = _mm256_maskload_epi32(from + 8, highInRow);
            }
            const __m256i pixels = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, index),
                _mm256_permutevar8x32_epi32(high, index), upper);
            if (n == 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.out[k] + i), pixels);
            else
                _mm256_maskstore_epi32(reinterpret_cast<int*>(r.out[k] + i), inCopy, pixels);
        }
    }
    _mm256_zeroupper();
}

// The same sixteen at a time from a window of thirty-two, in one permute.
__attribute__((target("avx512f"))) void copyAvx512(
    const CopyRows& r, const int* map, std::size_t count, int srcW)
{
    const auto firstOf = [](int k) {
        return __mmask16(k >= 16 ? 0xFFFFu : k <= 0 ? 0u : (1u << k) - 1);
    };
    for (std::size_t i = 0; i < count; i += 16) {
        const std::size_t n = std::min<std::size_t>(16, count - i);
        const int base = map[i];
        const int last = map[i + n - 1];
        if (last - base >= 32) {
            for (int k = 0; k < r.n; ++k)
                for (std::size_t j = i; j < i + n; ++j)
                    r.out[k][j] = r.srow[k][map[j]];
            continue;
        }
        const __mmask16 inCopy = firstOf(int(n));
        const __m512i index
            = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(inCopy, map + i), _mm512_set1_epi32(base));
        const int inRow = srcW - base;
        const __mmask16 lowInRow = firstOf(inRow);
        const __mmask16 highInRow = firstOf(inRow - 16);
        for (int k = 0; k < r.n; ++k) {
            _mm_prefetch(r.ahead[k] + 4 * std::size_t(base), _MM_HINT_T0);
            _mm_prefetch(r.ahead[k] + 4 * std::size_t(last), _MM_HINT_T0);
            const std::uint32_t* from = r.srow[k] + base;
            __m512i low, high;
            if (inRow >= 32) {
                low = _mm512_loadu_si512(from);
                high = _mm512_loadu_si512(from + 16);
            } else {
                low = _mm512_maskz_loadu_epi32(lowInRow, from);
                high = _mm512_maskz_loadu_epi32(highInRow, from + 16);
            }
            _mm512_mask_storeu_epi32(
                r.out[k] + i, inCopy, _mm512_permutex2var_epi32(low, index, high));
        }
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void fillAvx2(std::uint32_t* a, std::uint32_t* b, std::uint32_t v)
{
    const __m256i value = _mm256_set1_epi32(static_cast<int>(v));
    for (; b - a >= 8; a += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), value);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    if (a < b)
        _mm256_maskstore_epi32(reinterpret_cast<int*>(a),
            _mm256_cmpgt_epi32(_mm256_set1_epi32(int(b - a)), lanes), value);
    _mm256_zeroupper();
}

__attribute__((target("avx512f"))) void fillAvx512(
    std::uint32_t* a, std::uint32_t* b, std::uint32_t v)
{
    const __m512i value = _mm512_set1_epi32(static_cast<int>(v));
    for (; b - a >= 16; a += 16)
        _mm512_storeu_si512(a, value);
    if (a < b)
        _mm512_mask_storeu_epi32(a, __mmask16((1u << (b - a)) - 1), value);
}
#endif

// The background goes around the caches where the frame is large (see
// streamedFrameBytes): no line is read only to be overwritten whole, which
// halves the memory traffic of a mostly empty frame.
void fillRun(std::uint32_t* a, std::uint32_t* b, std::uint32_t v, bool streamed, FrameCopies copies)
{
#if defined(__x86_64__) || defined(__i386__)
    if (streamed && b - a >= 64) {
        while (reinterpret_cast<std::uintptr_t>(a) & 15)
            *a++ = v;
        const __m128i value = _mm_set1_epi32(static_cast<int>(v));
        for (; a + 4 <= b; a += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(a), value);
    } else if (copies == FrameCopies::Avx512) {
        fillAvx512(a, b, v);
        return;
    } else if (copies == FrameCopies::Avx2) {
        fillAvx2(a, b, v);
        return;
    }
#else
    (void)streamed;
    (void)copies;
#endif
    std::fill(a, b, v);
}

void drawRows(const Frame& f, int yBegin, int yEnd)
{
    const FrameCopies copies = copiesInUse();
    const bool streamed = qsizetype(f.W) * f.H * 4 >= streamedFrameBytes;
    // The source row of every copy at the block's first row, then stepped.
    // And the source row rowsAhead rows further down, to be fetched early.
    // The source column of each destination column of every copy the rows
    // draw, made as the first of them needs it.
    thread_local std::vector<CentreStep> rows;
    thread_local std::vector<CentreStep> ahead;
    thread_local std::vector<int> columns;
    thread_local std::vector<std::size_t> columnsAt;
    constexpr std::size_t unmapped = ~std::size_t(0);
    rows.clear();
    ahead.clear();
    columns.clear();
    columnsAt.assign(f.count, unmapped);
    for (std::size_t c = 0; c < f.count; ++c) {
        const Prepared& p = f.prepared[c];
        rows.emplace_back(std::max(yBegin, p.y0) - p.to.y, p.to.h, p.from.h);
        ahead.emplace_back(std::max(yBegin, p.y0) + rowsAhead - p.to.y, p.to.h, p.from.h);
    }
    // Rows go in small blocks, each copy through the whole block in turn: the
    // destination is written nearly in order, a few rows at a time, while every
    // copy walks its source rows in order. Larger blocks scatter the writes
    // over more rows than the caches keep for the narrow vertical bands.
    constexpr int blockRows = CopyRows::most;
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
            if (from >= to)
                continue;
            if (columnsAt[c] == unmapped) {
                columnsAt[c] = columns.size();
                CentreStep col(p.x0 - p.to.x, p.to.w, p.from.w);
                for (int x = p.x0; x < p.x1; ++x, col.next())
                    columns.push_back(p.from.x + static_cast<int>(col.q));
            }
            const int* map = columns.data() + columnsAt[c];
            const std::size_t colCount = std::size_t(p.x1 - p.x0);
            // Stepped in registers: stepped in place, each step's store stalled
            // the next step's load of the same fields.
            CentreStep row = rows[c];
            CentreStep later = ahead[c];
            CopyRows r;
            for (int y = from; y < to; ++y, ++r.n) {
                r.srow[r.n] = reinterpret_cast<const std::uint32_t*>(
                    f.sbits + (p.from.y + row.q) * f.sstride);
                row.next();
                auto* drow = reinterpret_cast<std::uint32_t*>(f.dbits + y * f.dstride);
                int& rowDone = done[y - top];
                if (p.x0 > rowDone)
                    fillRun(drow + rowDone, drow + p.x0, f.background, streamed, copies);
                rowDone = std::max(rowDone, p.x1);
                r.out[r.n] = drow + p.x0;
                // The source row of a destination row further down is fetched
                // while this one is copied; it is seldom the next row in memory.
                r.ahead[r.n] = reinterpret_cast<const char*>(y + rowsAhead < p.y1
                        ? f.sbits + (p.from.y + later.q) * f.sstride
                        : reinterpret_cast<const uchar*>(r.srow[r.n]));
                later.next();
            }
            rows[c] = row;
            ahead[c] = later;
#if defined(__x86_64__) || defined(__i386__)
            if (copies == FrameCopies::Avx512)
                copyAvx512(r, map, colCount, f.srcW);
            else if (copies == FrameCopies::Avx2)
                copyAvx2(r, map, colCount, f.srcW);
            else
#endif
                copySingles(r, map, colCount);
        }
        for (int y = top; y < bottom; ++y) {
            auto* drow = reinterpret_cast<std::uint32_t*>(f.dbits + y * f.dstride);
            fillRun(drow + done[y - top], drow + f.W, f.background, streamed, copies);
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

bool setFrameCopies(FrameCopies widest)
{
    g_widest = widest;
    return cpuWidest() >= widest;
}

bool composeFrame(QImage& dst, const QImage& src, std::span<const BandCopy> copies, QRgb background)
{
    if (dst.format() != QImage::Format_RGB32 || src.format() != QImage::Format_RGB32 || dst.isNull()
        || src.isNull() || dst.constBits() == src.constBits())
        return false;
    const int W = dst.width();
    const int H = dst.height();

    thread_local std::vector<Prepared> prepared;
    prepared.clear();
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
        prepared.push_back(p);
    }

    Frame f;
    f.dbits = dst.bits();
    f.sbits = src.constBits();
    f.dstride = dst.bytesPerLine();
    f.sstride = src.bytesPerLine();
    f.W = W;
    f.H = H;
    f.background = background;
    f.prepared = prepared.data();
    f.count = prepared.size();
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
