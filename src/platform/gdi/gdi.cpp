// SPDX-License-Identifier: MIT
#include "platform/gdi/gdi.h"
#include "platform/desktop/screens.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "platform/logging.h"
#include "rules/centre_step.h"
#include "rules/colour.h"

namespace karumia::platform {

namespace {

// Keeps bitmaps, device contexts and icons as numbered handles over QImage pixels held in memory,
// and draws between them with the calls and result conventions of Windows GDI. One process-wide
// table owns every object. A drawing call turns its DC handle into the image of the bitmap
// selected there, clips to that image and writes 32-bit pixels directly. A new DC starts on a
// shared 1x1 stock bitmap, so a drawable bitmap must be created and selected before drawing shows
// anything. A bitmap must leave its DC before it can be deleted. The lock guards the table, not
// the pixels.
constexpr HWND kDesktopWindow = 0x00010010;

struct BitmapObject {
    QImage image; // Format_RGB32
    // The depth that GetObjectA reports. The pixels in image take 32 bits whatever this says.
    int bitsPerPixel = 32;
    // The one DC that holds this bitmap, 0 when free. SelectObject and DeleteDC keep it in step
    // with DcObject::bitmap; the stock bitmap stays at 0 because many DCs share it.
    HDC selectedInto = 0;
};

struct DcObject {
    // Names an entry of HandleTable::bitmaps. CreateCompatibleDC sets it to the stock bitmap, so
    // SelectObject has a previous handle to return from the first call on.
    HBITMAP bitmap = 0;
    int stretchMode = BLACKONWHITE;
    bool fromGetDC = false; // its bitmap is a capture that ReleaseDC frees
};

// Pictures are decoded on worker threads, so handles are made and freed under
// a lock. Map nodes never move, so a pointer found under the lock stays valid
// until its owner deletes the object.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, BitmapObject> bitmaps;
    std::unordered_map<std::uint32_t, DcObject> dcs;
    std::unordered_map<std::uint32_t, QImage> icons;
    // The last number given out. The three maps draw on this one counter, so a number names one
    // kind of object at a time and DeleteObject can tell a bitmap from an icon by looking it up.
    std::uint32_t next = 0x1000;
    HBITMAP stockBitmap = 0;

    // Call with the mutex held; it does not lock by itself. It skips 0, which means failure to
    // callers, the fixed desktop handle, and numbers still in use once the counter has wrapped
    // round. The first handle given out is 0x1001.
    std::uint32_t newHandle()
    {
        do {
            ++next;
        } while (next == 0 || next == kDesktopWindow || bitmaps.count(next) || dcs.count(next)
            || icons.count(next));
        return next;
    }
};

// The table is built on first use. Initialisation of a local static runs once even when threads
// race to it, so the stock bitmap can be made here without taking the mutex.
HandleTable& table()
{
    static HandleTable* t = [] {
        auto* made = new HandleTable; // lives to the end of the process, as GDI objects do
        made->stockBitmap = made->newHandle();
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(0xFF000000u);
        // Reported as 1 bit per pixel, although its single pixel is stored as RGB32 like the
        // others.
        made->bitmaps.emplace(made->stockBitmap, BitmapObject { one, 1, 0 });
        return made;
    }();
    return *t;
}

// The surface a DC draws on. Writable is false for the stock bitmap, which
// every new DC shares.
struct Surface {
    QImage* image = nullptr;
    bool writable = false;
};

// Looks up DC, then bitmap, under the lock, and gives a null image when either is unknown. The
// lock is released on return, so the caller draws without it and must keep the bitmap alive until
// it has finished. Drawing calls treat a null image as failure and a surface that is not writable
// as success with nothing drawn.
Surface surfaceOf(HDC dc)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto d = t.dcs.find(dc);
    if (d == t.dcs.end())
        return {};
    const auto b = t.bitmaps.find(d->second.bitmap);
    if (b == t.bitmaps.end())
        return {};
    return { &b->second.image, d->second.bitmap != t.stockBitmap };
}

// Clips one axis of a same-size copy to the source, then to the destination,
// moving both starts together.
void clipCopyAxis(
    std::int64_t& dst, std::int64_t& src, std::int64_t& len, int dstLimit, int srcLimit)
{
    // With dst 5, src -3, len 10, a source of 20 and a destination of 12: three pixels lie before
    // the source, so dst becomes 8, src 0 and len 7; the destination then leaves room for 4.
    if (src < 0) {
        dst -= src;
        len += src;
        src = 0;
    }
    len = std::min<std::int64_t>(len, srcLimit - src);
    // Advancing src and shortening len by the same amount leaves the source end where it was, so
    // the source limit applied above still holds. len may end at zero or below, which the caller
    // must take as nothing to copy.
    if (dst < 0) {
        src -= dst;
        len += dst;
        dst = 0;
    }
    len = std::min<std::int64_t>(len, dstLimit - dst);
}

// A negative extent runs back from its start: the same pixels, mirrored.
void makeExtentPositive(std::int64_t& start, std::int64_t& len, bool& mirror)
{
    // Start 10 with length -4 becomes start 6 with length 4, covering pixels 6 to 9. The flag is
    // toggled rather than set, so a negative destination extent and a negative source extent on
    // the same axis cancel out.
    if (len < 0) {
        start += len;
        len = -len;
        mirror = !mirror;
    }
}

struct Span {
    int dst = 0; // first destination index
    int count = 0;
};

// Index buffers for StretchBlt, kept per thread so frames allocate nothing.
thread_local std::vector<int> t_columns;
// Both buffers hold the result of the latest mapAxis call on this thread, so they are good only
// until the next StretchBlt there.
thread_local std::vector<int> t_rows;

// Maps the destination pixels of one axis to source pixels, nearest neighbour
// from pixel centres. Both extents are positive; mirror reverses the source.
// Keeps only the run whose destination lies in [0, dstLimit) and whose source
// lies in [0, srcLimit) (the mapping is monotonic, so that run is contiguous).
Span mapAxis(std::int64_t dst, std::int64_t len, std::int64_t src, std::int64_t srcLen, bool mirror,
    int dstLimit, int srcLimit, std::vector<int>& out)
{
    // Clipping to the destination comes first, so the work is bounded by the image size however
    // large the requested extent is.
    const std::int64_t from = std::max<std::int64_t>(dst, 0);
    const std::int64_t to = std::min<std::int64_t>(dst + len, dstLimit);
    out.clear();
    if (from >= to)
        return {};
    const std::int64_t count = to - from;
    // Destination pixel p takes u = p - dst (mirrored: len - 1 - (p - dst)) and
    // source src + floor((2u + 1) * srcLen / (2 len)), stepped without division.
    const std::int64_t firstU = mirror ? len - 1 - (to - 1 - dst) : from - dst;
    // Stepping begins at the first visible pixel, not at dst. For dst -2, len 8, src 0, srcLen 4
    // and a destination of 4, u runs from 2 to 5 and the source indices are 1, 1, 2, 2. Mirrored,
    // the last visible pixel has the smallest u, so the run is built from there upwards and
    // reversed afterwards: with dst 0, len 4, srcLen 4 and a destination of 3, the steps give 1,
    // 2, 3 and the result is 3, 2, 1.
    rules::CentreStep step(firstU, len, srcLen);
    out.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t sIndex = src + step.q;
        // Out-of-source pixels are marked and trimmed below.
        out[static_cast<std::size_t>(i)]
            = sIndex < 0 || sIndex >= srcLimit ? -1 : static_cast<int>(sIndex);
        step.next();
    }
    if (mirror)
        std::reverse(out.begin(), out.end());
    // The mapping is monotonic, so the pixels inside the source are one run.
    std::size_t first = 0;
    // When every entry is -1, first reaches the end, the erases below empty the buffer and the
    // count is 0.
    while (first < out.size() && out[first] < 0)
        ++first;
    std::size_t last = out.size();
    while (last > first && out[last - 1] < 0)
        --last;
    // The tail goes before the head, since erasing the head first would shift the positions that
    // last refers to.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(last), out.end());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
    return { static_cast<int>(from + static_cast<std::int64_t>(first)),
        static_cast<int>(out.size()) };
}

} // namespace

// The reference is only checked for existence, and 0 is accepted as no reference.
HDC CreateCompatibleDC(HDC reference)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    if (reference != 0 && !t.dcs.count(reference)) {
        qCDebug(lcGdi) << "CreateCompatibleDC: no such DC" << reference;
        return 0;
    }
    const HDC dc = t.newHandle();
    t.dcs.emplace(dc, DcObject { t.stockBitmap });
    return dc;
}

// Returns the handle that was selected before, so the caller can put it back later, or 0 when
// nothing was changed. Icons are refused, as only the bitmap map is searched.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto d = t.dcs.find(dc);
    const auto b = t.bitmaps.find(object);
    if (d == t.dcs.end() || b == t.bitmaps.end())
        return 0;
    const HBITMAP previous = d->second.bitmap;
    // Must come before the check below: a bitmap already in this DC has selectedInto set and would
    // otherwise be refused.
    if (previous == object)
        return previous;
    // A bitmap can be selected into one DC at a time; the stock one into any.
    if (object != t.stockBitmap && b->second.selectedInto != 0)
        return 0;
    // The old bitmap is released only after all refusals are past, so a failed call leaves both DC
    // and bitmaps as they were.
    if (previous != t.stockBitmap) {
        if (const auto p = t.bitmaps.find(previous); p != t.bitmaps.end())
            p->second.selectedInto = 0;
    }
    if (object != t.stockBitmap)
        b->second.selectedInto = dc;
    d->second.bitmap = object;
    return previous;
}

// Handles both bitmaps and icons. Deleting the stock bitmap reports success but keeps it, because
// new DCs rely on it; a DC handle or an unknown one gives false.
bool DeleteObject(HGDIOBJ object)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    if (object == t.stockBitmap)
        return true;
    if (const auto b = t.bitmaps.find(object); b != t.bitmaps.end()) {
        // Erasing a selected bitmap would leave its DC naming a missing entry, so the caller must
        // select another one first or delete the DC.
        if (b->second.selectedInto != 0)
            return false;
        t.bitmaps.erase(b);
        return true;
    }
    return t.icons.erase(object) > 0;
}

bool DeleteDC(HDC dc)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto d = t.dcs.find(dc);
    if (d == t.dcs.end())
        return false;
    // A bitmap the caller created outlives the DC and becomes free to select or delete again. For
    // a DC from GetDC the selected bitmap goes too, since the caller was never handed its handle.
    if (const auto b = t.bitmaps.find(d->second.bitmap);
        b != t.bitmaps.end() && b->first != t.stockBitmap) {
        b->second.selectedInto = 0;
        if (d->second.fromGetDC)
            t.bitmaps.erase(b);
    }
    t.dcs.erase(d);
    return true;
}

// Describes a bitmap in the BITMAP layout and returns the bytes written. A null out asks for the
// size needed; a smaller size gets just the leading part of the structure.
int GetObjectA(HGDIOBJ object, int size, void* out)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto b = t.bitmaps.find(object);
    if (b == t.bitmaps.end())
        return 0;
    if (out == nullptr)
        return static_cast<int>(sizeof(BITMAP));
    if (size <= 0)
        return 0;
    BITMAP bm;
    bm.bmType = 0;
    bm.bmWidth = b->second.image.width();
    bm.bmHeight = b->second.image.height();
    bm.bmBitsPixel = static_cast<std::uint16_t>(b->second.bitsPerPixel);
    // Scan lines of a device-dependent bitmap are padded to 16 bits.
    bm.bmWidthBytes = ((bm.bmWidth * b->second.bitsPerPixel + 15) / 16) * 2;
    bm.bmPlanes = 1;
    bm.bmBits = 0;
    const int n = std::min(size, static_cast<int>(sizeof(BITMAP)));
    std::memcpy(out, &bm, static_cast<std::size_t>(n));
    return n;
}

// Copies without scaling. Negative sizes fail here, whereas StretchBlt mirrors them. A copy that
// is clipped away entirely still counts as success.
bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, std::uint32_t rop)
{
    if (rop != SRCCOPY) {
        qCDebug(lcGdi) << "BitBlt: only SRCCOPY is drawn, not" << Qt::hex << rop;
        return false;
    }
    const Surface to = surfaceOf(dst);
    const Surface from = surfaceOf(src);
    if (!to.image || !from.image || w < 0 || h < 0)
        return false;
    if (!to.writable)
        return true;
    QImage& d = *to.image;
    const QImage& s = *from.image;
    std::int64_t dx = x, dy = y, cx = sx, cy = sy, cw = w, ch = h;
    clipCopyAxis(dx, cx, cw, d.width(), s.width());
    clipCopyAxis(dy, cy, ch, d.height(), s.height());
    if (cw <= 0 || ch <= 0)
        return true;
    const bool same = to.image == from.image;
    // bits() gives the image its own pixels if it shares them with another QImage, which can move
    // them. It is therefore called first, and a copy within one surface reads through the same
    // pointer.
    uchar* dbits = d.bits();
    const uchar* sbits = same ? dbits : s.constBits();
    const qsizetype dstride = d.bytesPerLine();
    const qsizetype sstride = same ? dstride : s.bytesPerLine();
    const std::size_t rowBytes = static_cast<std::size_t>(cw) * 4;
    // Within one surface, walk the rows so that no source row is overwritten
    // before it is read.
    const bool upward = same && dy > cy;
    for (std::int64_t i = 0; i < ch; ++i) {
        const std::int64_t r = upward ? ch - 1 - i : i;
        std::memmove(
            dbits + (dy + r) * dstride + dx * 4, sbits + (cy + r) * sstride + cx * 4, rowBytes);
    }
    return true;
}

// Builds one list of source columns and one of source rows, then fills each destination row
// through them. Clipping and mirroring are settled in those lists, so the pixel loop needs no
// range checks.
bool StretchBlt(
    HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, std::uint32_t rop)
{
    if (rop != SRCCOPY) {
        qCDebug(lcGdi) << "StretchBlt: only SRCCOPY is drawn, not" << Qt::hex << rop;
        return false;
    }
    const Surface to = surfaceOf(dst);
    const Surface from = surfaceOf(src);
    if (!to.image || !from.image)
        return false;
    if (!to.writable || w == 0 || h == 0 || sw == 0 || sh == 0)
        return true;
    QImage& d = *to.image;
    QImage copy;
    if (to.image == from.image)
        copy = from.image->copy(); // reads and writes would overlap
    const QImage& s = to.image == from.image ? copy : *from.image;

    // Widened to 64 bits so that start plus extent, and negating an extent, cannot overflow.
    std::int64_t dx = x, dy = y, dw = w, dh = h, cx = sx, cy = sy, cw = sw, ch = sh;
    bool mirrorX = false, mirrorY = false;
    // Each axis passes through twice with the same flag, once for the destination and once for the
    // source.
    makeExtentPositive(dx, dw, mirrorX);
    makeExtentPositive(dy, dh, mirrorY);
    makeExtentPositive(cx, cw, mirrorX);
    makeExtentPositive(cy, ch, mirrorY);

    const Span cols = mapAxis(dx, dw, cx, cw, mirrorX, d.width(), s.width(), t_columns);
    const Span rows = mapAxis(dy, dh, cy, ch, mirrorY, d.height(), s.height(), t_rows);
    if (cols.count == 0 || rows.count == 0)
        return true;

    uchar* dbits = d.bits();
    const uchar* sbits = s.constBits();
    const qsizetype dstride = d.bytesPerLine();
    const qsizetype sstride = s.bytesPerLine();
    const int* colIndex = t_columns.data();
    const int n = cols.count;
    // Same size, not mirrored: every row is one straight copy.
    const bool straight = cw == dw && !mirrorX;
    const std::size_t rowBytes = static_cast<std::size_t>(n) * 4;
    const std::uint32_t* previousSource = nullptr;
    std::uint32_t* previousRow = nullptr;
    for (int r = 0; r < rows.count; ++r) {
        const auto* srow = reinterpret_cast<const std::uint32_t*>(sbits + t_rows[r] * sstride);
        auto* drow = reinterpret_cast<std::uint32_t*>(dbits + (rows.dst + r) * dstride) + cols.dst;
        // When enlarging, neighbouring destination rows often share a source row, and copying the
        // finished row saves the column lookups. At twice the height, every second row comes this
        // way.
        if (srow == previousSource) {
            std::memcpy(drow, previousRow, rowBytes); // a source row drawn more than once
        } else if (straight) {
            std::memcpy(drow, srow + colIndex[0], rowBytes);
        } else {
            for (int i = 0; i < n; ++i)
                drow[i] = srow[colIndex[i]];
        }
        previousSource = srow;
        previousRow = drow;
    }
    return true;
}

// Returns the mode it replaces. 0 means failure, for a mode outside the range or an unknown DC,
// and is not itself a valid mode.
int SetStretchBltMode(HDC dc, int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto d = t.dcs.find(dc);
    if (d == t.dcs.end())
        return 0;
    const int previous = d->second.stretchMode;
    d->second.stretchMode = mode;
    return previous;
}

// Each rectangle names two corner vertices by index; right and bottom edges are exclusive. A bad
// index stops the call with false, but rectangles before it have already been drawn.
bool GradientFill(HDC dc, const TRIVERTEX* vertices, std::uint32_t vertexCount,
    const GRADIENT_RECT* rects, std::uint32_t rectCount, std::uint32_t mode)
{
    if (!vertices || !rects || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return false;
    const Surface to = surfaceOf(dc);
    if (!to.image)
        return false;
    if (!to.writable)
        return true;
    QImage& img = *to.image;
    for (std::uint32_t k = 0; k < rectCount; ++k) {
        if (rects[k].UpperLeft >= vertexCount || rects[k].LowerRight >= vertexCount)
            return false;
        TRIVERTEX a = vertices[rects[k].UpperLeft];
        TRIVERTEX b = vertices[rects[k].LowerRight];
        // The colours run from the low edge to the high one, whichever vertex names it.
        const bool vertical = mode == GRADIENT_FILL_RECT_V;
        // Only the axis of the gradient decides the swap. The other axis may still be reversed,
        // which the min and max below put right.
        if ((vertical ? a.y > b.y : a.x > b.x))
            std::swap(a, b);
        const std::int64_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
        const std::int64_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
        const std::int64_t x0 = std::max<std::int64_t>(left, 0),
                           x1 = std::min<std::int64_t>(right, img.width());
        const std::int64_t y0 = std::max<std::int64_t>(top, 0),
                           y1 = std::min<std::int64_t>(bottom, img.height());
        if (x0 >= x1 || y0 >= y1)
            continue;
        // Taken from the unclipped rectangle, so a part outside the image cuts the gradient off
        // instead of squeezing it into the visible part.
        const std::int64_t start = vertical ? top : left;
        const std::int64_t extent = vertical ? bottom - top : right - left;
        auto colourAt = [&](std::int64_t pos) {
            auto channel = [&](std::uint16_t c0, std::uint16_t c1) {
                // Vertex channels have 16 bits and the pixel takes the upper 8. From 0 to 0xFF00
                // over 4 pixels, position 2 gives 32640, which becomes 127. The end colour itself
                // is not reached, because the far edge is exclusive. 64 bits keep the product from
                // overflowing.
                const std::int64_t rise = (static_cast<std::int64_t>(c1) - c0) * (pos - start);
                // The rectangle is not empty (x0 < x1, y0 < y1 above), so extent > 0.
                const std::int64_t v = c0 + rise / extent; // NOLINT(clang-analyzer-core.DivideZero)
                return static_cast<std::uint32_t>(v >> 8) & 0xFF;
            };
            return 0xFF000000u | (channel(a.Red, b.Red) << 16) | (channel(a.Green, b.Green) << 8)
                | channel(a.Blue, b.Blue);
        };
        uchar* bits = img.bits();
        const qsizetype stride = img.bytesPerLine();
        for (std::int64_t yy = y0; yy < y1; ++yy) {
            auto* row = reinterpret_cast<std::uint32_t*>(bits + yy * stride);
            if (vertical) {
                std::fill(row + x0, row + x1, colourAt(yy));
            } else {
                for (std::int64_t xx = x0; xx < x1; ++xx)
                    row[xx] = colourAt(xx);
            }
        }
    }
    return true;
}

// Right and bottom are exclusive. An empty rectangle, or one wholly outside the image, succeeds
// without drawing.
bool FillRect(HDC dc, int left, int top, int right, int bottom, std::int32_t bgrColor)
{
    const Surface to = surfaceOf(dc);
    if (!to.image)
        return false;
    if (!to.writable)
        return true;
    QImage& img = *to.image;
    const int x0 = std::max(left, 0), x1 = std::min(right, img.width());
    const int y0 = std::max(top, 0), y1 = std::min(bottom, img.height());
    if (x0 >= x1 || y0 >= y1)
        return true;
    const std::uint32_t colour = rules::rgbFromBgr(bgrColor);
    uchar* bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (int yy = y0; yy < y1; ++yy) {
        auto* row = reinterpret_cast<std::uint32_t*>(bits + yy * stride);
        std::fill(row + x0, row + x1, colour);
    }
    return true;
}

HWND GetDesktopWindow()
{
    return kDesktopWindow;
}

// Returns a DC holding a snapshot of the screen: later changes on the screen do not show in it,
// and drawing on it does not reach the screen. Without a capture it holds a plain picture in the
// fallback colour. The caller ends it with ReleaseDC.
HDC GetDC(HWND window, std::int32_t fallbackBgrColor)
{
    if (window != kDesktopWindow && window != 0) {
        qCDebug(lcGdi) << "GetDC: only the desktop has a DC here, not" << window;
        return 0;
    }
    QImage capture;
    QSize size(1024, 768);
    // The desktop of the program's monitor (the browser's).
    if (QScreen* screen = homeScreen()) {
        // Geometry is in logical pixels; 1280x720 at a ratio of 1.5 gives 1920x1080.
        size = screen->geometry().size() * screen->devicePixelRatio();
        const QPixmap grab = screen->grabWindow(0);
        if (grab.isNull())
            qCDebug(lcGdi) << "the platform" << QGuiApplication::platformName()
                           << "refuses a screen capture";
        else
            capture = grab.toImage().convertToFormat(QImage::Format_RGB32);
        // A platform that captures in logical pixels still gives the screen's
        // picture: it is brought to the device pixels the canvases work in.
        if (!capture.isNull() && capture.size() != size)
            capture = capture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } else {
        qCDebug(lcGdi) << "no screen to capture";
    }
    if (capture.isNull()) {
        capture = QImage(size, QImage::Format_RGB32);
        capture.fill(rules::rgbFromBgr(fallbackBgrColor));
    }
    // These three calls each take the table's mutex, which is not recursive, so GetDC locks it
    // only after they are done.
    const HBITMAP bitmap = CreateBitmapFromImage(capture, 32);
    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, bitmap);
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    // Set last, once the capture is selected; from here on ReleaseDC accepts the DC and DeleteDC
    // frees the selected bitmap with it.
    t.dcs[dc].fromGetDC = true;
    return dc;
}

// Returns 1 when released and 0 for a DC that did not come from GetDC, which is left untouched.
// The inner block drops the lock before DeleteDC takes it again; holding it across that call would
// deadlock.
int ReleaseDC(HWND /*window*/, HDC dc)
{
    {
        HandleTable& t = table();
        std::lock_guard lock(t.mutex);
        const auto d = t.dcs.find(dc);
        if (d == t.dcs.end() || !d->second.fromGetDC)
            return 0;
    }
    return DeleteDC(dc) ? 1 : 0;
}

// A width or height below 1 is raised to 1. The fill is needed because a new QImage has undefined
// pixels.
HBITMAP CreateCompatibleBitmap(HDC /*dc*/, int w, int h)
{
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    if (image.isNull())
        return 0;
    image.fill(0xFF000000u);
    return CreateBitmapFromImage(image, 32);
}

// Conversion happens before the lock is taken, so a large picture does not hold up other threads.
// Storing RGB32 is what lets the drawing calls count on 4 bytes per pixel; bitsPerPixel is kept
// for GetObjectA alone.
HBITMAP CreateBitmapFromImage(const QImage& image, int bitsPerPixel)
{
    if (image.isNull())
        return 0;
    QImage rgb = image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return 0;
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const HBITMAP handle = t.newHandle();
    t.bitmaps.emplace(handle, BitmapObject { std::move(rgb), bitsPerPixel, 0 });
    return handle;
}

// The image keeps its own format, so an alpha channel survives, unlike in CreateBitmapFromImage.
// Free the handle with DestroyIcon or DeleteObject.
HGDIOBJ CreateIconFromImage(const QImage& image)
{
    if (image.isNull())
        return 0;
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const HGDIOBJ handle = t.newHandle();
    t.icons.emplace(handle, image);
    return handle;
}

bool DestroyIcon(HGDIOBJ icon)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    return t.icons.erase(icon) > 0;
}

// Gives direct access to the pixels, or null for an unknown handle and for the stock bitmap, which
// must not be drawn on. The table still owns the image: the pointer ends with the bitmap's
// deletion.
QImage* bitmapImage(HBITMAP bitmap)
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    if (bitmap == t.stockBitmap)
        return nullptr;
    const auto b = t.bitmaps.find(bitmap);
    return b == t.bitmaps.end() ? nullptr : &b->second.image;
}

// Follows the DC's current selection, so the pointer does not change with a later SelectObject and
// has to be fetched again.
QImage* dcImage(HDC dc)
{
    const Surface s = surfaceOf(dc);
    return s.writable ? s.image : nullptr;
}

int liveDCs()
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    return static_cast<int>(t.dcs.size());
}

// Leaves out the stock bitmap, which is always in the map, so 0 means that every bitmap made has
// been freed. Captures held by GetDC are counted.
int liveBitmaps()
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    return static_cast<int>(t.bitmaps.size()) - 1;
}

int liveIcons()
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    return static_cast<int>(t.icons.size());
}

} // namespace karumia::platform
