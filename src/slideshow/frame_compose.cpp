// SPDX-License-Identifier: MIT
#include "slideshow/frame_compose.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace karumia::slideshow {

namespace {

// Steps s = (2u + 1) * srcLen / (2 len) for u = 0, 1, ... without a division
// per pixel: the source pixel under the centre of destination pixel u.
struct CentreStep {
    // The position is q + r / den with 0 <= r < den, and q is the source pixel. stepQ and stepR
    // split the advance per destination pixel in the same way.
    std::int64_t q = 0;
    std::int64_t r = 0;
    std::int64_t den = 1;
    std::int64_t stepQ = 0;
    std::int64_t stepR = 0;

    // len must be above 0, as it divides. For 10 source pixels on 4, den is 8, the start is 1 rest
    // 2 and the step 2 rest 4, which gives pixels 1, 3, 6 and 8.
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
        // r and stepR are both below den, so one subtraction is enough.
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
};

struct Prepared {
    int y0 = 0, y1 = 0; // destination rows drawn, clipped
    int x0 = 0;         // first destination column drawn, clipped
    // An index into the shared column table, not a pointer, because the table may move while later
    // bands are added.
    std::size_t colStart = 0;
    std::size_t colCount = 0;
    CentreStep row { 0, 1, 1 };
    int srcY = 0;
};

} // namespace

// All checks come before the first pixel is written, so after false the caller can still draw the
// frame another way.
bool composeFrame(QImage& dst, const QImage& src, std::span<const BandCopy> copies, QRgb background)
{
    if (dst.format() != QImage::Format_RGB32 || src.format() != QImage::Format_RGB32
        || dst.isNull() || src.isNull() || dst.constBits() == src.constBits())
        return false;
    const int W = dst.width();
    const int H = dst.height();

    // Kept between calls so that their memory is reused from frame to frame; each call empties
    // them first.
    thread_local std::vector<Prepared> prepared;
    thread_local std::vector<int> columns;
    prepared.clear();
    columns.clear();
    for (const BandCopy& c : copies) {
        // The pixel loop reads without checks, so each source rectangle must lie wholly inside
        // src.
        if (c.to.w < 0 || c.to.h < 0 || c.from.w <= 0 || c.from.h <= 0 || c.from.x < 0
            || c.from.y < 0 || c.from.x + c.from.w > src.width() || c.from.y + c.from.h > src.height())
            return false;
        // Skipped before CentreStep would divide by a zero length.
        if (c.to.w == 0 || c.to.h == 0)
            continue;
        Prepared p;
        p.x0 = std::max(c.to.x, 0);
        const int x1 = std::min(c.to.x + c.to.w, W);
        p.y0 = std::max(c.to.y, 0);
        p.y1 = std::min(c.to.y + c.to.h, H);
        if (p.x0 >= x1 || p.y0 >= p.y1)
            continue;
        p.colStart = columns.size();
        // Starts at the first visible column: a band at x = -30 begins with u = 30, so clipping
        // does not shift its picture.
        CentreStep col(p.x0 - c.to.x, c.to.w, c.from.w);
        for (int x = p.x0; x < x1; ++x, col.next())
            columns.push_back(c.from.x + static_cast<int>(col.q));
        p.colCount = columns.size() - p.colStart;
        p.row = CentreStep(p.y0 - c.to.y, c.to.h, c.from.h);
        p.srcY = c.from.y;
        prepared.push_back(p);
    }

    uchar* dbits = dst.bits();
    const uchar* sbits = src.constBits();
    const qsizetype dstride = dst.bytesPerLine();
    const qsizetype sstride = src.bytesPerLine();
    const int* cols = columns.data();
    for (int y = 0; y < H; ++y) {
        auto* drow = reinterpret_cast<std::uint32_t*>(dbits + y * dstride);
        // The background goes first and the bands follow in list order, so a later band covers an
        // earlier one where they overlap.
        std::fill(drow, drow + W, background);
        for (Prepared& p : prepared) {
            if (y < p.y0 || y >= p.y1)
                continue;
            const auto* srow = reinterpret_cast<const std::uint32_t*>(
                sbits + (p.srcY + p.row.q) * sstride);
            std::uint32_t* out = drow + p.x0;
            const int* map = cols + p.colStart;
            for (std::size_t i = 0; i < p.colCount; ++i)
                out[i] = srow[map[i]];
            // Advances only on rows the band covers, which keeps the cursor in step with y from y0
            // on.
            p.row.next();
        }
    }
    return true;
}

void drawBands(platform::HDC display, platform::HDC source, Variant variant, int k, int W, int H,
               std::int32_t backBgr)
{
    namespace gdi = karumia::platform;
    thread_local std::vector<BandCopy> copies;
    copies.clear();
    for (int i = 0; i <= lastBand(variant.Axis, W, H); ++i)
        copies.push_back({ bandDestination(variant, k, i, W, H), bandSource(variant.Axis, i, W, H) });
    QImage* to = gdi::dcImage(display);
    const QImage* from = gdi::dcImage(source);
    // backBgr has red in its lowest byte, QRgb in its third: 0x0000FF becomes 0xFFFF0000.
    const QRgb back = qRgb(backBgr & 0xFF, (backBgr >> 8) & 0xFF, (backBgr >> 16) & 0xFF);
    if (to && from && to->size() == QSize(W, H) && composeFrame(*to, *from, copies, back))
        return;
    // A slot never loaded, or a surface of another size: call by call, so what
    // cannot be copied is simply left out.
    gdi::FillRect(display, 0, 0, W, H, backBgr);
    for (const BandCopy& c : copies)
        gdi::StretchBlt(display, c.to.x, c.to.y, c.to.w, c.to.h, source, c.from.x, c.from.y,
                        c.from.w, c.from.h, gdi::SRCCOPY);
}

} // namespace karumia::slideshow
