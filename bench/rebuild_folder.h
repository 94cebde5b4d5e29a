// SPDX-License-Identifier: MIT
// The picture folder the rebuild benchmark reads: camera-sized JPEGs at 4:2:0
// and 4:4:4 (the 12-megapixel ones with a camera's Exif thumbnail), and PNG,
// BMP, GIF and ICO files, made fresh each run.
#pragma once

#include <cstdint>

#include <QImage>
#include <QString>

namespace karumia::bench {

struct FolderPlan {
    int large = 150; // 4000 x 3000 JPEGs (a third of them upright)
    int medium = 150; // 1920 x 1080 JPEGs
    int png = 20; // 1600 x 1200
    int bmp = 15; // 1024 x 768, 24 bits
    int gif = 10; // 640 x 480
    int ico = 5; // 48 x 48
    int total() const { return large + medium + png + bmp + gif + ico; }
};

// A photograph's statistics, roughly: smooth light, shapes with edges, sensor
// noise; seed varies the pattern.
QImage photo(int w, int h, std::uint32_t seed);

// Writes the files into folder, on all processors; false when one could not be written.
bool makeFolder(const QString& folder, const FolderPlan& plan);

// Copies every file of from into to, the JPEGs without their Exif blocks (so
// without a camera's thumbnail); false when one could not be copied.
bool copyWithoutExif(const QString& from, const QString& to);

} // namespace karumia::bench
