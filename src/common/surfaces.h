// SPDX-License-Identifier: MIT
// The two memory picture surfaces of the slideshow: a picture file loaded as a
// bitmap selected into a memory DC, so every transition frame is plain copies.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "platform/gdi/gdi.h"

namespace karumia::common {

// One memory picture surface: its DC and a copy of its bitmap's description.
class clsPicture {
public:
    platform::HDC hDC = 0;
    std::int32_t bmType = 0;
    std::int32_t bmWidth = 0;
    std::int32_t bmHeight = 0;
    std::int32_t bmWidthBytes = 0;
    std::int16_t bmPlanes = 0;
    std::int16_t bmBitsPixel = 0;
    std::uint32_t bmBits = 0;

    // Releases what the slot held (its bitmap and DC), then selects Img into a
    // new DC compatible with ParentDc and copies Img's description. Uses the
    // SavedObject cell of slot SurfaceSlot.
    void GetImageDC(platform::HDC& ParentDc, platform::HBITMAP& Img);
    void CreateDC(platform::HDC& ParentDc);
    // Deletes the DC; the bitmap in it is not touched.
    void ClearMemory();
};

// Slot 0 or 1 (any other number reads slot 1), created on the spot when read
// while empty, so an unloaded slot reads with hDC 0.
clsPicture& Surfaces(int slot);
// The slot LoadPictureSurface fills.
extern std::uint8_t SurfaceSlot;
// Per slot, what the surface's DC held before the loaded bitmap went in.
extern std::array<platform::HGDIOBJ, 2> SavedObject;

// Loads a picture file into the surface of slot SurfaceSlot. A file that
// cannot be loaded as a bitmap leaves the slot as it was.
void LoadPictureSurface(platform::HDC referenceDc, const QString& path);
// The same for a screen that could not be stored as a file: its pixels as the
// file would give them back.
void LoadPictureSurface(platform::HDC referenceDc, const QImage& screen);

// Frees both surfaces and empties the table, as the end of the program would.
void ReleaseSurfaces();

} // namespace karumia::common
