// SPDX-License-Identifier: MIT
// At 1920 x 1080: the median time of composing one transition frame (clear and
// all bands) against one plain full-screen copy, and of one whole step (decode
// a 12-megapixel JPEG, place it, write and read back "Master.bmp").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "common/surfaces.h"
#include "platform/gdi.h"
#include "platform/picture.h"
#include "slideshow/step_canvas.h"
#include "slideshow/transition_frame.h"
#include "slideshow/transition_geometry.h"
#include "support/memory_dc.h"

namespace ks = karumia::slideshow;
namespace platform = karumia::platform;
using Clock = std::chrono::steady_clock;
using karumia::testsupport::MemoryDC;
using karumia::testsupport::noise;

namespace {

constexpr int W = 1920;
constexpr int H = 1080;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void frameBench()
{
    MemoryDC previous(noise(W, H, 1));
    MemoryDC next(noise(W, H, 2));
    MemoryDC display(noise(W, H, 3));
    platform::SetStretchBltMode(display.dc, platform::COLORONCOLOR);
    std::vector<double> frames;
    std::vector<double> copies;
    for (int round = 0; round < 5; ++round) {
        for (std::int16_t axis = 1; axis <= 2; ++axis)
            for (std::int16_t direction = 1; direction <= 2; ++direction)
                for (int k = 1; k <= ks::RotateSteps; ++k) {
                    const ks::Variant variant { direction, axis };
                    const platform::HDC source = k <= ks::BandSize ? previous.dc : next.dc;
                    const auto start = Clock::now();
                    ks::drawBands(display.dc, source, variant, k, W, H, 0x00FFFFFF);
                    frames.push_back(ms(Clock::now() - start));

                    const auto copyStart = Clock::now();
                    platform::BitBlt(display.dc, 0, 0, W, H, next.dc, 0, 0, platform::SRCCOPY);
                    copies.push_back(ms(Clock::now() - copyStart));
                }
    }
    std::printf("frame width=%d height=%d ours_ms=%.3f copy_ms=%.3f\n", W, H, median(frames),
        median(copies));
}

void stepBench()
{
    QTemporaryDir dir;
    // A 12-megapixel photo-like picture: smooth shading with fine noise on top.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int n = int(random() % 24);
            row[x] = qRgb((x * 255 / 4000 + n) & 0xFF, (y * 255 / 3000 + n) & 0xFF,
                ((x + y) * 255 / 7000 + n) & 0xFF);
        }
    }
    const QString jpeg = dir.filePath("photo.jpg");
    photo.save(jpeg, "JPG", 90);
    const QString master = dir.filePath("Master.bmp");

    MemoryDC canvas(QImage(W, H, QImage::Format_RGB32));
    const platform::HDC reference = platform::CreateCompatibleDC(0);
    std::vector<double> steps;
    for (int round = 0; round < 15; ++round) {
        const auto start = Clock::now();
        karumia::common::SurfaceSlot = static_cast<std::uint8_t>(1 - karumia::common::SurfaceSlot);
        platform::FillRect(canvas.dc, 0, 0, W, H, 0x00FFFFFF);
        ks::composePicture(canvas.dc, W, H, jpeg, reference, 0x00FFFFFF);
        platform::saveBmp(*platform::dcImage(canvas.dc), master);
        karumia::common::LoadPictureSurface(reference, master);
        steps.push_back(ms(Clock::now() - start));
    }
    platform::DeleteDC(reference);
    std::printf("step ms=%.1f\n", median(steps));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    frameBench();
    stepBench();
    return 0;
}
