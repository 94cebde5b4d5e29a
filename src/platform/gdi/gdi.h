// SPDX-License-Identifier: MIT
// Device contexts and bitmaps with the handle semantics the picture surfaces,
// the thumbnails and the slideshow rely on, drawn into QImages.
#pragma once

#include <cstdint>

#include <QImage>

namespace karumia::platform {

// 32-bit handles, as the surface records store them; 0 is no handle.
using HGDIOBJ = std::uint32_t;
using HDC = std::uint32_t;
using HBITMAP = std::uint32_t;
using HWND = std::uint32_t;

constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// Stretch modes: COLORONCOLOR deletes source lines, nearest neighbour, no blending.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// The 24-byte BITMAP description of the 32-bit interface.
struct BITMAP {
    std::int32_t bmType = 0;
    std::int32_t bmWidth = 0;
    std::int32_t bmHeight = 0;
    std::int32_t bmWidthBytes = 0;
    std::uint16_t bmPlanes = 0;
    std::uint16_t bmBitsPixel = 0;
    std::uint32_t bmBits = 0;
};
static_assert(sizeof(BITMAP) == 24);

// A new DC holds a 1 x 1 default bitmap; reference 0 means the screen.
HDC CreateCompatibleDC(HDC reference);
// Returns the object that was selected before, 0 on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails (false) for a bitmap that is selected into a DC, and for 0. The
// stock default bitmap is never deleted (true, as for any stock object).
bool DeleteObject(HGDIOBJ object);
// The bitmap selected into the DC stays alive; it belongs to whoever made it.
bool DeleteDC(HDC dc);
// Fills a BITMAP for a bitmap handle and returns the bytes written; 0 for an
// icon or an unknown handle, leaving *out untouched.
int GetObjectA(HGDIOBJ object, int size, void* out);

// Copies clipped to both surfaces; negative destination origins are allowed.
// Only SRCCOPY is drawn. StretchBlt samples the nearest source pixel (the
// centre of each destination pixel mapped back), in every stretch mode;
// negative extents mirror.
bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, std::uint32_t rop);
bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
    std::uint32_t rop);
// Returns the previous mode, 0 on failure.
int SetStretchBltMode(HDC dc, int mode);

struct TRIVERTEX {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t Red = 0; // 16-bit channel values: the 8-bit value times 256
    std::uint16_t Green = 0;
    std::uint16_t Blue = 0;
    std::uint16_t Alpha = 0;
};
struct GRADIENT_RECT {
    std::uint32_t UpperLeft = 0;
    std::uint32_t LowerRight = 1;
};
constexpr std::uint32_t GRADIENT_FILL_RECT_H = 0;
constexpr std::uint32_t GRADIENT_FILL_RECT_V = 1;
bool GradientFill(HDC dc, const TRIVERTEX* vertices, std::uint32_t vertexCount,
    const GRADIENT_RECT* rects, std::uint32_t rectCount, std::uint32_t mode);

// A filled rectangle, right and bottom exclusive, colour 0x00BBGGRR.
bool FillRect(HDC dc, int left, int top, int right, int bottom, std::int32_t bgrColor);

// The desktop: a DC holding a capture of the screen as it is now (X11), or,
// where the platform refuses a capture, a canvas in fallbackBgrColor.
HWND GetDesktopWindow();
HDC GetDC(HWND window, std::int32_t fallbackBgrColor = 0);
int ReleaseDC(HWND window, HDC dc);

// A bitmap of w x h pixels (at least 1 x 1), black; dc only names the device.
HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h);

// Bridges to Qt. The bitmap takes a copy of the image in Format_RGB32 (shared,
// not duplicated, when the image already is); bitsPerPixel is what GetObjectA
// reports for it, the depth of the file it came from.
HBITMAP CreateBitmapFromImage(const QImage& image, int bitsPerPixel = 32);
// An icon handle: selectable into no DC, unknown to GetObjectA. DestroyIcon
// (or DeleteObject) frees it.
HGDIOBJ CreateIconFromImage(const QImage& image);
bool DestroyIcon(HGDIOBJ icon);
// The image of a bitmap or of the bitmap selected into a DC; nullptr for none.
QImage* bitmapImage(HBITMAP bitmap);
QImage* dcImage(HDC dc);

// Live counts, so tests can see leaks. The default bitmap of new DCs is a
// shared stock object and not counted.
int liveDCs();
int liveBitmaps();
int liveIcons();

} // namespace karumia::platform
