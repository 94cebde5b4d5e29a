// SPDX-License-Identifier: MIT
// The rules of a show that need no display: the list of the show, where a
// picture goes on the screen, the step interval and the music.
#pragma once

#include <chrono>
#include <cstdint>

#include <QString>
#include <QStringList>

namespace karumia::slideshow {

// The list of the show, program-wide: full paths in the order of the
// browser's file list, and the index of the last entry.
extern QStringList SlideFiles;
extern std::int16_t SlideLastIndex;

// Fills SlideFiles and SlideLastIndex from the folder and the listed names.
// An empty filePath is first set from dirPath with one trailing "/". Returns
// false, touching nothing, when no name is listed. The indices are 16-bit, so
// a folder of more than 32 768 files plays its first 32 768.
bool FillSlideFiles(QString& filePath, const QString& dirPath, const QStringList& names);

// Where a picture of PicW x PicH goes on a W x H screen. Unscaled pictures are
// copied at their own size; the others are stretched to w x h at x, y, which may
// reach outside the screen.
struct Placement {
    bool scaled = false;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
Placement placePicture(int W, int H, double PicW, double PicH);

// The first step comes this long after the window opens.
constexpr std::chrono::milliseconds FirstStepDelay { 500 };
// The time between steps; 0 seconds or less gives one second.
std::chrono::milliseconds stepInterval(std::int16_t SlideInterval);

enum class Music { None, Cd, Mp3, Wav };
// The music a show plays: by the kind, and for files by the last three letters
// of the file name in any case.
Music musicFor(std::int16_t BgmKind, const QString& BgmFile);

} // namespace karumia::slideshow
