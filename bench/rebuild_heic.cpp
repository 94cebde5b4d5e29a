// SPDX-License-Identifier: MIT
#include "rebuild_heic.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>

#include "support/picture_encoders.h"

namespace karumia::bench {

namespace {

// A photograph-like scene: a sky, hills, a sun, some texture; n varies it.
QImage photo(int n)
{
    QImage image(4032, 3024, QImage::Format_RGB32);
    // The sun's place repeats every 35 pictures (7 across, 5 down), while the hills and the grain
    // also change with n. For n = 8 it stands at 1100, 710.
    const double sunX = 800 + 300 * (n % 7), sunY = 500 + 70 * (n % 5);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The ridge lies between rows 1280 and 2120. The sun's lowest edge is row 960, so it
            // is never cut by a hill.
            const double hill
                = 1700 + 300 * std::sin(x / (300.0 + 20 * n)) + 120 * std::sin(x / 77.0);
            // Grain runs from -8 to 8 and is computed from the position, so the same n gives the
            // same picture on each run.
            const double grain = ((x * 7 + y * 13 + n * 31) % 17) - 8;
            int r, g, b;
            if (std::hypot(x - sunX, y - sunY) < 180) {
                r = 255, g = 240, b = 180;
            } else if (y < hill) {
                r = int(90 + y / 30.0), g = int(150 + y / 40.0), b = 235;
            } else {
                r = int(60 + 40 * std::sin(x / 50.0 + n)), g = int(130 + (y - hill) / 30.0) % 200,
                b = 50;
            }
            // Clamped because the sun's red of 255 plus a grain of 8 makes 263, which would wrap
            // to a dark value in one byte.
            row[x] = qRgb(std::clamp(int(r + grain), 0, 255), std::clamp(int(g + grain), 0, 255),
                std::clamp(int(b + grain), 0, 255));
        }
    }
    return image;
}

} // namespace

// Worker threads draw picture numbers from one shared counter until count is reached. A failure is
// counted and the others carry on; the result is known only after all threads are joined, which
// must happen before the locals they capture by reference go away.
bool makeHeicFolder(const QString& folder, int count, bool thumbnails)
{
    QDir().mkpath(folder);
    std::atomic<int> next = 0, failed = 0;
    std::vector<std::thread> workers;
    // Half the processors, at least one: hardware_concurrency may return 0. Each worker holds a
    // full picture of about 49 MB besides what the encoder needs.
    const int threads = std::max(1, int(std::thread::hardware_concurrency()) / 2);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int n = next++; n < count; n = next++) {
                const QImage stored = photo(n);
                // Numbers 2, 5, 8 and so on get a quarter turn. The thumbnail has the picture's
                // own 4:3 shape, so ignoring the aspect ratio distorts nothing.
                const QByteArray bytes = test::heifPhoto(stored,
                    { .tileSide = 512,
                        .thumbnail = thumbnails ? stored.scaled(
                                         320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                                : QImage(),
                        .quarterTurns = n % 3 == 2 ? 1 : 0,
                        .quality = 50 });
                QFile f(QStringLiteral("%1/h%2.heic").arg(folder).arg(n, 3, 10, QLatin1Char('0')));
                if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly)
                    || f.write(bytes) != bytes.size())
                    ++failed;
            }
        });
    for (auto& w : workers)
        w.join();
    return failed == 0;
}

} // namespace karumia::bench
