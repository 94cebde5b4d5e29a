// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include "platform/gdi/gdi.h"

using namespace karumia::platform;

namespace {

// A bitmap selected into its own DC, released at the end of the test.
class Canvas {
public:
    // Keeps the bitmap that the new DC held, since the destructor has to put it back.
    explicit Canvas(const QImage& image)
        : m_dc(CreateCompatibleDC(0))
        , m_bitmap(CreateBitmapFromImage(image))
    {
        m_default = SelectObject(m_dc, m_bitmap);
    }
    Canvas(int w, int h, std::uint32_t argb = 0xFF000000u)
        : Canvas(filled(w, h, argb))
    {
    }
    // The order matters: a bitmap still selected into a DC cannot be deleted, so the default one
    // goes back first.
    ~Canvas()
    {
        SelectObject(m_dc, m_default);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC dc() const { return m_dc; }
    // dcImage gives null for a DC with only its default bitmap. Here the canvas's own bitmap is
    // selected for its whole life, so there is an image to refer to.
    const QImage& image() const { return *dcImage(m_dc); }

    static QImage filled(int w, int h, std::uint32_t argb)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(argb);
        return img;
    }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_default;
};

// Pixels as letters, one string per row: 'A' + index into the palette.
constexpr std::uint32_t kPalette[]
    = { 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
          0xFFFFFFFF, 0xFF808080, 0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000 };

// The width comes from the first row, so there must be one and the others must be as long. Letters
// run from A to M: C is index 2, pure green.
QImage fromLetters(const std::vector<std::string>& rows)
{
    QImage img(
        static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, kPalette[rows[y][x] - 'A']);
    return img;
}

std::vector<std::string> toLetters(const QImage& img)
{
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x) {
            // A colour outside the palette stays a question mark, so a blended or wrong pixel
            // shows in the failure text.
            char c = '?';
            // The length of kPalette, to be changed together with it.
            for (int i = 0; i < 13; ++i)
                if (kPalette[i] == img.pixel(x, y))
                    c = static_cast<char>('A' + i);
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(Gdi, HandlesBehaveAsTheSurfacesExpect)
{
    // Counts are compared with those at the start, so objects alive elsewhere do not matter.
    const int dcs = liveDCs();
    const int bitmaps = liveBitmaps();
    const HDC dc = CreateCompatibleDC(0);
    ASSERT_NE(dc, 0u);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, 7, 5);
    EXPECT_EQ(liveDCs(), dcs + 1);
    // One more, not two: the 1 x 1 bitmap that the DC brings along is not counted.
    EXPECT_EQ(liveBitmaps(), bitmaps + 1);

    const HGDIOBJ original = SelectObject(dc, bitmap);
    ASSERT_NE(original, 0u);
    BITMAP bm;
    // GetObjectA returns the number of bytes written, 24 for this record.
    ASSERT_EQ(GetObjectA(original, sizeof bm, &bm), 24);
    EXPECT_EQ(bm.bmWidth, 1) << "a new DC holds a 1 x 1 bitmap";
    EXPECT_EQ(bm.bmHeight, 1);

    EXPECT_FALSE(DeleteObject(bitmap)) << "selected into a DC";
    const HDC other = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(other, bitmap), 0u) << "a bitmap lives in one DC at a time";
    EXPECT_EQ(SelectObject(dc, original), bitmap) << "the object that was selected comes out";
    // The bitmap still answers after the refused deletion and the refused selection, so neither
    // harmed it.
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), 24);
    EXPECT_EQ(bm.bmType, 0);
    EXPECT_EQ(bm.bmWidth, 7);
    EXPECT_EQ(bm.bmHeight, 5);
    // 7 pixels of 32 bits each are 28 bytes.
    EXPECT_EQ(bm.bmWidthBytes, 28);
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, 0u);

    // DeleteDC leaves the bitmap that was in it to its owner.
    SelectObject(other, bitmap);
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_FALSE(DeleteDC(other));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(0));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(liveDCs(), dcs);
    EXPECT_EQ(liveBitmaps(), bitmaps);
}

TEST(Gdi, GetObjectFailsForIconsAndDCsLeavingTheRecord)
{
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const HGDIOBJ icon = CreateIconFromImage(img);
    const HDC dc = CreateCompatibleDC(0);
    for (HGDIOBJ object : { icon, HGDIOBJ { dc }, HGDIOBJ { 0 }, HGDIOBJ { 0xDEAD } }) {
        BITMAP bm;
        // A pattern in every byte, so that a write to the record on failure would show; the width
        // then reads 0x5A5A5A5A.
        std::memset(static_cast<void*>(&bm), 0x5A, sizeof bm);
        EXPECT_EQ(GetObjectA(object, sizeof bm, &bm), 0) << object;
        EXPECT_EQ(bm.bmWidth, 0x5A5A5A5A) << "untouched";
    }
    // An icon shares the handle type but cannot be selected; 0 is the failure value.
    EXPECT_EQ(SelectObject(dc, icon), 0u);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(Gdi, StretchTwoByTwoToFiveByThreeNearestNeighbour)
{
    Canvas src(fromLetters({ "BC", "DE" }));
    Canvas dst(5, 3);
    // The call returns the mode it replaces, so the first one shows a new DC's default and the
    // second the mode just set.
    EXPECT_EQ(SetStretchBltMode(dst.dc(), COLORONCOLOR), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dst.dc(), COLORONCOLOR), COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 5, 3, src.dc(), 0, 0, 2, 2, SRCCOPY));
    // Column u takes source column (2u + 1) * 2 / 10, rounded down: 0, 0, 1, 1, 1. Rows use (2u +
    // 1) * 2 / 6, which gives 0, 1, 1.
    EXPECT_EQ(toLetters(dst.image()), (std::vector<std::string> { "BBCCC", "DDEEE", "DDEEE" }));
}

// The destination rectangle, then the source one. A negative extent reaches back from its origin
// and mirrors the picture.
struct StretchCase {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh;
    std::vector<std::string> expected;
};

// Halving 4 x 2 to 2 x 1 takes columns 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3 of row 1 * 2 / 2 = 1, hence
// GI. An origin of 4 with width -4 covers columns 0 to 3, read from the right. With the origin at
// -1, -1 the first visible pixel is source pixel 1, 1, the G: cutting must not shift or rescale
// the rest.
TEST(Gdi, StretchCases)
{
    // Source 4 x 2:  BCDE / FGHI ; destination 4 x 3 starting black (A).
    const StretchCase cases[] = {
        { "same size is a copy", 0, 0, 4, 2, 0, 0, 4, 2, { "BCDE", "FGHI", "AAAA" } },
        { "halving takes the centre pixels", 0, 0, 2, 1, 0, 0, 4, 2, { "GIAA", "AAAA", "AAAA" } },
        { "negative width mirrors", 4, 0, -4, 1, 0, 0, 4, 1, { "EDCB", "AAAA", "AAAA" } },
        { "mirrored source", 0, 0, 4, 1, 4, 0, -4, 1, { "EDCB", "AAAA", "AAAA" } },
        { "negative height mirrors rows", 0, 2, 2, -2, 0, 0, 2, 2, { "FGAA", "BCAA", "AAAA" } },
        { "negative origin is cut", -1, -1, 4, 2, 0, 0, 4, 2, { "GHIA", "AAAA", "AAAA" } },
        { "cut at the right and bottom", 2, 2, 4, 2, 0, 0, 4, 2, { "AAAA", "AAAA", "AABC" } },
        { "source outside draws nothing there", 0, 0, 4, 1, 2, 0, 4, 1,
            { "DEAA", "AAAA", "AAAA" } },
        { "zero height draws nothing", 0, 0, 4, 0, 0, 0, 4, 2, { "AAAA", "AAAA", "AAAA" } },
        { "doubling", 0, 0, 4, 3, 1, 0, 2, 1, { "CCDD", "CCDD", "CCDD" } },
    };
    const QImage source = fromLetters({ "BCDE", "FGHI" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New canvases for each case, so nothing drawn by the one before remains.
        Canvas src(source);
        Canvas dst(4, 3);
        SetStretchBltMode(dst.dc(), COLORONCOLOR);
        // Success is expected of every case, also where nothing is drawn.
        EXPECT_TRUE(
            StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        EXPECT_EQ(toLetters(dst.image()), c.expected);
    }
}

// No source extents here: a plain copy uses the destination's size for both sides.
struct BltCase {
    const char* name;
    int x, y, w, h, sx, sy;
    std::vector<std::string> expected;
};

// Cutting one side must move the other along with it. With a source origin of -1, -1 the source's
// first pixel lands at 1, 1, and the first row and column stay black. A copy that lies wholly
// outside still succeeds.
TEST(Gdi, BitBltClipsAtEveryEdge)
{
    // Source 3 x 3: BCD / EFG / HIJ ; destination 4 x 3 starting black (A).
    const BltCase cases[] = {
        { "whole", 0, 0, 3, 3, 0, 0, { "BCDA", "EFGA", "HIJA" } },
        { "negative destination origin", -1, -2, 3, 3, 0, 0, { "IJAA", "AAAA", "AAAA" } },
        { "past the right and bottom", 2, 1, 3, 3, 0, 0, { "AAAA", "AABC", "AAEF" } },
        { "negative source origin", 0, 0, 3, 3, -1, -1, { "AAAA", "ABCA", "AEFA" } },
        { "source rectangle past its end", 0, 0, 4, 3, 1, 2, { "IJAA", "AAAA", "AAAA" } },
        { "entirely outside", 4, 0, 2, 2, 0, 0, { "AAAA", "AAAA", "AAAA" } },
        { "0, -81 as a tall picture is cut", 0, -1, 4, 4, 0, 0, { "EFGA", "HIJA", "AAAA" } },
    };
    const QImage source = fromLetters({ "BCD", "EFG", "HIJ" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas src(source);
        Canvas dst(4, 3);
        EXPECT_TRUE(BitBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, SRCCOPY));
        EXPECT_EQ(toLetters(dst.image()), c.expected);
    }
}

TEST(Gdi, CopiesWithinOneSurfaceOverlap)
{
    Canvas c(fromLetters({ "BCD", "EFG", "HIJ" }));
    // Moves rows 0 and 1 down by one. Copying from the top without care would read row 1 after
    // overwriting it and give BCD three times.
    EXPECT_TRUE(BitBlt(c.dc(), 0, 1, 3, 2, c.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(toLetters(c.image()), (std::vector<std::string> { "BCD", "BCD", "EFG" }));
    // The same sideways: BC moves right by one, where a careless copy from the left would give
    // BBB.
    EXPECT_TRUE(StretchBlt(c.dc(), 1, 0, 2, 1, c.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(toLetters(c.image()), (std::vector<std::string> { "BBC", "BCD", "EFG" }));
}

TEST(Gdi, BadArgumentsDrawNothing)
{
    Canvas src(2, 2, 0xFFFFFFFF);
    Canvas dst(2, 2);
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 2, 2, 0, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(0, 0, 0, 2, 2, src.dc(), 0, 0, SRCCOPY));
    // A raster operation other than SRCCOPY is refused.
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, 0x00EE0086));
    EXPECT_FALSE(StretchBlt(dst.dc(), 0, 0, 2, 2, 0xBAD, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(SetStretchBltMode(dst.dc(), 9), 0);
    // The source is white and the target black, so any stray copy would show here.
    EXPECT_EQ(dst.image().pixel(0, 0), 0xFF000000u);

    // A DC that holds only its default bitmap takes copies without effect.
    const HDC fresh = CreateCompatibleDC(0);
    EXPECT_TRUE(BitBlt(fresh, 0, 0, 2, 2, src.dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 2, 2, fresh, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.image().pixel(1, 1), 0xFF000000u);
    // No image for a DC with just its default bitmap, although copies to and from it succeed.
    EXPECT_EQ(dcImage(fresh), nullptr);
    DeleteDC(fresh);
}

TEST(Gdi, FillRectAndVerticalGradient)
{
    Canvas c(3, 4);
    // The four numbers are edges, not a size: left -5, top 1, right 2, bottom 99. Cut to the
    // canvas, that is columns 0 and 1 of rows 1 to 3.
    EXPECT_TRUE(FillRect(c.dc(), -5, 1, 2, 99, 0x0000FF)); // red in 0x00BBGGRR
    EXPECT_EQ(c.image().pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(c.image().pixel(1, 3), 0xFFFF0000u);
    EXPECT_EQ(c.image().pixel(2, 1), 0xFF000000u) << "right edge exclusive";

    TRIVERTEX v[2];
    // Vertex channels have 16 bits with the 8-bit value in the high byte: 0xFF00 is 0xFF and
    // 0x3000 is 0x30.
    v[0].x = 0, v[0].y = 0, v[0].Red = 0xFF00, v[0].Green = 0xFF00, v[0].Blue = 0xFF00;
    v[1].x = 3, v[1].y = 3, v[1].Red = 0, v[1].Green = 0x3000, v[1].Blue = 0;
    // Indices into the vertex array, not coordinates.
    GRADIENT_RECT r { 0, 1 };
    EXPECT_TRUE(GradientFill(c.dc(), v, 2, &r, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(c.image().pixel(0, 0), 0xFFFFFFFFu);
    // Green falls from 0xFF00 to 0x3000, so a third of the way down is 0xBA00, shown as 0xBA. Red
    // and blue fall to 0 and stand at 0xAA.
    EXPECT_EQ(c.image().pixel(2, 1), qRgb(0xAA, 0xBA, 0xAA)); // a third of the way
    EXPECT_EQ(c.image().pixel(1, 2), qRgb(0x55, 0x75, 0x55));
    // Still the red of the fill above, so the gradient ended after row 2.
    EXPECT_EQ(c.image().pixel(0, 3), 0xFFFF0000u) << "the bottom edge is exclusive";
    // The rectangle refers to vertex 1, but the count says there is just one vertex.
    EXPECT_FALSE(GradientFill(c.dc(), v, 1, &r, 1, GRADIENT_FILL_RECT_V)) << "vertex out of range";
}

TEST(Gdi, BitmapsCarryTheDepthTheyCameFrom)
{
    const HBITMAP b = CreateBitmapFromImage(Canvas::filled(5, 2, 0xFF123456), 24);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), 24);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // 5 pixels of 24 bits are 15 bytes, rounded up to an even 16.
    EXPECT_EQ(bm.bmWidthBytes, 16) << "scan lines padded to 16 bits";
    ASSERT_NE(bitmapImage(b), nullptr);
    // The depth is only what the record reports; the pixels are held in 32 bits all the same.
    EXPECT_EQ(bitmapImage(b)->format(), QImage::Format_RGB32);
    EXPECT_TRUE(DeleteObject(b));
}

namespace {

// Per pixel, straight from the rule: the centre of each destination pixel
// mapped back into the source rectangle; negative extents mirror.
int sourceIndex(
    std::int64_t p, std::int64_t d, std::int64_t len, std::int64_t s, std::int64_t srcLen)
{
    // Toggled by each negative extent, so two of them cancel out and the picture stands upright
    // again.
    bool mirror = false;
    if (len < 0) {
        // Turns the rectangle into one with a positive length: origin 4 with length -4 becomes
        // origin 0 with length 4.
        d += len;
        len = -len;
        mirror = !mirror;
    }
    if (srcLen < 0) {
        s += srcLen;
        srcLen = -srcLen;
        mirror = !mirror;
    }
    // Outside the destination. The value is far below any source index, so the caller's range
    // check rejects it like a pixel outside the source.
    if (p < d || p >= d + len)
        return -100000;
    std::int64_t u = p - d;
    if (mirror)
        u = len - 1 - u;
    // The pixel's centre, u + 1/2, scaled by srcLen / len, with both sides doubled to stay in
    // integers. The product is never negative here, so the division rounds down; s is added
    // afterwards, so a negative origin does not disturb the rounding.
    return static_cast<int>(s + (2 * u + 1) * srcLen / (2 * len));
}

} // namespace

TEST(Gdi, StretchMatchesThePixelRuleForRandomRectangles)
{
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 400; ++round) {
        QImage source(pick(1, 9), pick(1, 9), QImage::Format_RGB32);
        // Gives each pixel its own value: x stays below 16, so rows cannot collide. The added 1
        // keeps the first pixel apart from the black background.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, 0xFF000000u | static_cast<std::uint32_t>(y * 16 + x + 1));
        Canvas src(source);
        Canvas dst(pick(1, 12), pick(1, 12));
        // The ranges reach past all edges and include zero and negative extents, so cutting,
        // mirroring and empty rectangles get mixed.
        const int x = pick(-6, 10), y = pick(-6, 10), w = pick(-14, 14), h = pick(-14, 14);
        const int sx = pick(-3, 9), sy = pick(-3, 9), sw = pick(-10, 10), sh = pick(-10, 10);
        SCOPED_TRACE(testing::Message() << x << "," << y << " " << w << "x" << h << " from " << sx
                                        << "," << sy << " " << sw << "x" << sh);
        // The stretch mode is left at its default here, and the same nearest-pixel rule is
        // expected.
        ASSERT_TRUE(StretchBlt(dst.dc(), x, y, w, h, src.dc(), sx, sy, sw, sh, SRCCOPY));
        for (int py = 0; py < dst.image().height(); ++py)
            for (int px = 0; px < dst.image().width(); ++px) {
                // What the canvas starts with, and so what a pixel that is not drawn must still
                // hold.
                std::uint32_t expected = 0xFF000000u;
                // A zero extent on either side draws nothing, and no source pixel is worked out
                // for it.
                if (w != 0 && h != 0 && sw != 0 && sh != 0) {
                    const int cx = sourceIndex(px, x, w, sx, sw);
                    const int cy = sourceIndex(py, y, h, sy, sh);
                    if (cx >= 0 && cx < source.width() && cy >= 0 && cy < source.height())
                        expected = source.pixel(cx, cy);
                }
                // Stops at the first wrong pixel; the trace above it names the rectangles.
                ASSERT_EQ(dst.image().pixel(px, py), expected) << px << "," << py;
            }
    }
}
