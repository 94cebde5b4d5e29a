// SPDX-License-Identifier: MIT
// At 1920 x 1080 and 3840 x 2160: the median time of composing one transition
// frame (clear and all bands) against one plain full-screen copy, with the
// widest copies the CPU has and, where it has AVX-512, with AVX2's. At 1920 x
// 1080, the median time of one step whose 12-megapixel JPEG was read ahead
// (place it, write and read back "Master.bmp") against the decode of that JPEG
// at the step's scale alone, and of a step that decodes it itself. Then all of
// it again in a child held to two processors (taskset -c 0,1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "common/surfaces.h"
#include "platform/gdi/gdi.h"
#include "platform/picture/picture.h"
#include "slideshow/read_ahead.h"
#include "slideshow/step_canvas.h"
#include "slideshow/transition_frame.h"
#include "slideshow/transition_geometry.h"
#include "support/memory_dc.h"

namespace platform = karumia::platform;
namespace ks = karumia::slideshow;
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

int cores()
{
    return QThread::idealThreadCount();
}

// copies: the name of the widest copies drawn, for a line of its own; none
// for the frame line itself.
void frameBench(int W, int H, const char* copiesName = nullptr)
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
    if (copiesName)
        std::printf(
            "frame_copies cores=%d width=%d height=%d copies=%s ours_ms=%.3f copy_ms=%.3f\n",
            cores(), W, H, copiesName, median(frames), median(copies));
    else
        std::printf("frame cores=%d width=%d height=%d ours_ms=%.3f copy_ms=%.3f\n", cores(), W, H,
            median(frames), median(copies));
    std::fflush(stdout);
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
    constexpr std::int32_t back = 0x00FFFFFF;
    const auto storeMaster = [&] {
        platform::saveBmp(*platform::dcImage(canvas.dc), master);
        karumia::common::LoadPictureSurface(reference, master);
    };
    std::vector<double> steps;
    std::vector<double> decodes;
    std::vector<double> decodingSteps;
    int taken = 0;
    ks::ReadAhead readAhead;
    constexpr int rounds = 15;
    for (int round = 0; round < rounds; ++round) {
        // The decode alone, at the size the step asks for.
        auto start = Clock::now();
        const auto picture = platform::loadPicture(jpeg, QSize(std::max(W, H), std::max(W, H)));
        decodes.push_back(ms(Clock::now() - start));

        // A step whose picture was read ahead while the screen before it stood.
        readAhead.start(jpeg, W, H, back);
        readAhead.waitForDone();
        start = Clock::now();
        karumia::common::SurfaceSlot = static_cast<std::uint8_t>(1 - karumia::common::SurfaceSlot);
        if (readAhead.take(jpeg, W, H, back, canvas.dc)) {
            ++taken;
        } else {
            platform::FillRect(canvas.dc, 0, 0, W, H, back);
            ks::composePicture(canvas.dc, W, H, jpeg, reference, back);
        }
        storeMaster();
        steps.push_back(ms(Clock::now() - start));

        // A step that decodes itself, as when the read ahead is not done.
        start = Clock::now();
        karumia::common::SurfaceSlot = static_cast<std::uint8_t>(1 - karumia::common::SurfaceSlot);
        platform::FillRect(canvas.dc, 0, 0, W, H, back);
        ks::composePicture(canvas.dc, W, H, jpeg, reference, back);
        storeMaster();
        decodingSteps.push_back(ms(Clock::now() - start));
    }
    platform::DeleteDC(reference);
    std::printf("step cores=%d ms=%.1f decode_ms=%.1f\n", cores(), median(steps), median(decodes));
    std::printf("step_read_ahead cores=%d taken=%d rounds=%d decoding_step_ms=%.1f\n", cores(),
        taken, rounds, median(decodingSteps));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // transition_bench --copies=avx2 (or singles): every frame with at most
    // those copies, as on a CPU that has no wider.
    bool forced = false;
    for (const QString& arg : args)
        if (arg == QLatin1String("--copies=avx2") || arg == QLatin1String("--copies=singles")) {
            ks::setFrameCopies(arg.endsWith(QLatin1String("avx2")) ? ks::FrameCopies::Avx2
                                                                   : ks::FrameCopies::Singles);
            forced = true;
        }
    frameBench(1920, 1080);
    // transition_bench --frame: the 1920 x 1080 frame alone (no child).
    if (args.contains(QLatin1String("--frame")))
        return 0;
    frameBench(3840, 2160);
    if (!forced && ks::setFrameCopies(ks::FrameCopies::Avx512)) {
        ks::setFrameCopies(ks::FrameCopies::Avx2);
        frameBench(1920, 1080, "avx2");
        frameBench(3840, 2160, "avx2");
        ks::setFrameCopies(ks::FrameCopies::Avx512);
    }
    stepBench();
    if (!args.contains(QLatin1String("--two-cores"))) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral("taskset"),
            { QStringLiteral("-c"), QStringLiteral("0,1"), QCoreApplication::applicationFilePath(),
                QStringLiteral("--two-cores") });
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::fprintf(stderr, "transition_bench: the two-core run failed\n");
    }
    return 0;
}
