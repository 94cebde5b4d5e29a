// SPDX-License-Identifier: MIT
// What a rebuild holds: the peak of a process's memory over the rebuild of a
// folder of phone photographs (HEIC of 4032 x 3024, without the thumbnail
// items that would spare their decodes) and of a folder of pictures made to cost the
// decoders the most memory they accept, and what it still holds ten seconds
// after, each in a fresh process of its own.
#pragma once

#include <QString>

namespace karumia::bench {

// Pictures at the pixel limit of every kind whose decoders take them whole
// (PNG, TIFF, WebP, JPEG XL), each file different: names x000.png on.
bool makeHostileFolder(const QString& folder, int count);

// The child: one window, one rebuild of folder with pattern, then ten seconds
// of events; prints `memory s=... peak_mb=... after_10s_mb=... items=...`.
int measureMemory(const QString& work, const QString& folder, const QString& pattern);

// Prints `rebuild_memory heic_files=... heic_s=... heic_peak_mb=... heic_after_10s_mb=...
// hostile_files=... hostile_s=... hostile_peak_mb=... hostile_after_10s_mb=...`.
void runMemory(const QString& program, const QString& work);

} // namespace karumia::bench
