// SPDX-License-Identifier: MIT
// Large folders for the rebuild benchmark: tens of thousands of tiny pictures
// and of small JPEGs, each rebuild measured in a process of its own so that
// its peak memory is its own.
#pragma once

#include <QString>
#include <QStringList>

namespace karumia::bench {

// Tiny BMP pictures (16 x 12, every one different), names t000000.bmp on.
bool makeTinyFolder(const QString& folder, int count);
// Small photograph-like JPEGs (160 x 120), names p00000.jpg on.
bool makeSmallJpegFolder(const QString& folder, int count);

// The child's side: one folder change of a fresh browser window to folder,
// settings kept under work. Prints `measure s=... peak_rss_mb=... max_gap_ms=...`.
int measureRebuild(const QString& work, const QString& folder);

// The parent's side: makes the folders under work, measures each rebuild in a
// child (program is this benchmark) and prints the rebuild_scale and
// rebuild_large lines.
void runLargeFolders(const QString& program, const QString& work);

} // namespace karumia::bench
