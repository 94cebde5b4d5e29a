// SPDX-License-Identifier: MIT
// What a camera RAW costs the loader: 12-megapixel DNGs written here, with the
// camera's full-size JPEG preview and without one (the sensor's data is then
// developed at half size), loaded for a cell and at full size. Prints
//   raw_cell files=N preview_ms=... develop_ms=...
//   raw_full files=N preview_ms=... develop_ms=...
// (milliseconds a file, the median of five runs over the files).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QGuiApplication>
#include <QTemporaryDir>

#include "platform/picture/picture.h"
#include "support/dng_fixture.h"
#include "support/icc_fixtures.h"

using namespace karumia;

namespace {

double medianMsPerFile(const QStringList& files, QSize size)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& f : files)
            if (!platform::loadPicture(f, size))
                std::fprintf(stderr, "cannot load %s\n", qPrintable(f));
        runs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count()
            / files.size());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    constexpr int kFiles = 4;
    const QSize size(4000, 3000);
    QStringList withPreview, without;
    for (int i = 0; i < kFiles; ++i) {
        testing::DngSpec spec;
        spec.size = size;
        spec.scene = [i](int x, int y, double rgb[3]) {
            rgb[0] = double((x + 97 * i) % 4000) / 4000;
            rgb[1] = double(y) / 3000;
            rgb[2] = double((x ^ y) & 0xFF) / 255;
        };
        const QString bare = dir.filePath(QStringLiteral("bare_%1.dng").arg(i));
        testing::writeFile(bare, testing::makeDng(spec));
        without << bare;
        QImage preview(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                preview.setPixel(x, y, qRgb((x + 97 * i) % 256, y % 256, (x ^ y) & 0xFF));
        spec.previewJpeg = testing::encoded(preview, "JPEG", 90);
        const QString camera = dir.filePath(QStringLiteral("camera_%1.dng").arg(i));
        testing::writeFile(camera, testing::makeDng(spec));
        withPreview << camera;
    }
    for (const auto& [line, asked] :
        { std::pair { "raw_cell", QSize(84, 84) }, std::pair { "raw_full", QSize() } }) {
        std::printf("%s files=%d preview_ms=%.2f develop_ms=%.2f\n", line, kFiles,
            medianMsPerFile(withPreview, asked), medianMsPerFile(without, asked));
        std::fflush(stdout);
    }
    return 0;
}
