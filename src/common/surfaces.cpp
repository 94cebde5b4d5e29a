// SPDX-License-Identifier: MIT
#include "common/surfaces.h"

#include <memory>

#include "platform/logging.h"
#include "platform/picture/picture.h"

namespace karumia::common {

std::uint8_t SurfaceSlot = 0;
std::array<platform::HGDIOBJ, 2> SavedObject {};

namespace {

std::array<std::unique_ptr<clsPicture>, 2> g_surfaces;
// Receives the description of the bitmap being loaded.
platform::BITMAP g_bitmap;
// The reference DC last passed to the loader; it belongs to the caller.
platform::HDC g_referenceDc = 0;

int slotIndex(int slot)
{
    return slot == 0 ? 0 : 1;
}

} // namespace

clsPicture& Surfaces(int slot)
{
    auto& surface = g_surfaces[static_cast<std::size_t>(slotIndex(slot))];
    if (!surface)
        surface = std::make_unique<clsPicture>();
    return *surface;
}

void clsPicture::CreateDC(platform::HDC& ParentDc)
{
    hDC = platform::CreateCompatibleDC(ParentDc);
}

void clsPicture::ClearMemory()
{
    platform::DeleteDC(hDC);
    hDC = 0;
}

void clsPicture::GetImageDC(platform::HDC& ParentDc, platform::HBITMAP& Img)
{
    platform::HGDIOBJ& saved = SavedObject[static_cast<std::size_t>(slotIndex(SurfaceSlot))];
    // At a slot's first load both handles are 0 and these calls do nothing.
    const platform::HGDIOBJ previous = platform::SelectObject(hDC, saved);
    platform::DeleteObject(previous);
    ClearMemory();

    CreateDC(ParentDc);
    platform::GetObjectA(Img, sizeof(platform::BITMAP), &g_bitmap);
    saved = platform::SelectObject(hDC, Img);
    bmType = g_bitmap.bmType;
    bmWidth = g_bitmap.bmWidth;
    bmHeight = g_bitmap.bmHeight;
    bmWidthBytes = g_bitmap.bmWidthBytes;
    bmPlanes = static_cast<std::int16_t>(g_bitmap.bmPlanes);
    bmBitsPixel = static_cast<std::int16_t>(g_bitmap.bmBitsPixel);
    bmBits = g_bitmap.bmBits;
}

namespace {

void loadSurface(
    platform::HDC referenceDc, std::optional<platform::Picture> picture, const QString& path)
{
    g_referenceDc = referenceDc;
    clsPicture& surface = Surfaces(SurfaceSlot);
    if (!picture || picture->type() != platform::PictureType::Bitmap) {
        qCDebug(lcGdi) << "surface" << SurfaceSlot << "keeps its picture:" << path
                       << "cannot be loaded";
        return;
    }
    // The bitmap leaves the picture object and belongs to the surface from now on.
    platform::HBITMAP bitmap = picture->release();
    surface.GetImageDC(g_referenceDc, bitmap);
    // Not selected (the reference DC was no DC): nobody would ever free it.
    if (SavedObject[static_cast<std::size_t>(slotIndex(SurfaceSlot))] == 0) {
        qCDebug(lcGdi) << "surface" << SurfaceSlot << "has no DC for" << path;
        platform::DeleteObject(bitmap);
    }
}

} // namespace

void LoadPictureSurface(platform::HDC referenceDc, const QString& path)
{
    loadSurface(referenceDc, platform::loadPicture(path), path);
}

void LoadPictureSurface(platform::HDC referenceDc, const QImage& screen)
{
    // The pixels the file would have held: 24 bits, no alpha.
    loadSurface(referenceDc,
        platform::makePicture(
            "bmp", screen.convertToFormat(QImage::Format_RGB32), screen.size(), 24),
        QStringLiteral("(a screen in memory)"));
}

void ReleaseSurfaces()
{
    for (std::size_t slot = 0; slot < 2; ++slot) {
        if (g_surfaces[slot]) {
            const platform::HGDIOBJ loaded
                = platform::SelectObject(g_surfaces[slot]->hDC, SavedObject[slot]);
            platform::DeleteObject(loaded);
            g_surfaces[slot]->ClearMemory();
            g_surfaces[slot].reset();
        }
        SavedObject[slot] = 0;
    }
    SurfaceSlot = 0;
    g_referenceDc = 0;
}

} // namespace karumia::common
