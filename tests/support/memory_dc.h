// SPDX-License-Identifier: MIT
// A bitmap made from a picture and selected into its own memory DC, released
// with the object; and a noise picture whose every pixel differs from its
// neighbours, so a misplaced copy shows.
#pragma once

#include <random>

#include <QImage>

#include "platform/gdi/gdi.h"

namespace karumia::testsupport {

struct MemoryDC {
    platform::HDC dc = 0;
    platform::HBITMAP bitmap = 0;
    platform::HGDIOBJ saved = 0;
    explicit MemoryDC(const QImage& image)
    {
        dc = platform::CreateCompatibleDC(0);
        bitmap = platform::CreateBitmapFromImage(image);
        saved = platform::SelectObject(dc, bitmap);
    }
    ~MemoryDC()
    {
        platform::SelectObject(dc, saved);
        platform::DeleteObject(bitmap);
        platform::DeleteDC(dc);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    QImage& image() { return *platform::dcImage(dc); }
};

inline QImage noise(int w, int h, unsigned seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = random() | 0xFF000000u;
    }
    return image;
}

} // namespace karumia::testsupport
