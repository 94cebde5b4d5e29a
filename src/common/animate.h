// SPDX-License-Identifier: MIT
// The opening and closing zoom of the secondary windows (viewer, settings dialog):
// an outline grows out of the recorded pointer position and shrinks back into it.
#pragma once

#include <cstdint>

class QWidget;

namespace karumia::common {

// The screen point windows open from and close into; 0,0 until a load sets it.
extern std::int16_t AnimateOriginX;
extern std::int16_t AnimateOriginY;

// Sets the origin from the pointer position, or 0,0 when it cannot be read.
void RecordAnimateOrigin();

// From the origin point to the window's rectangle; call before the window is first shown.
void AnimateOpen(QWidget* hWnd);
// From the window's rectangle into the origin point; call while the window is on screen.
void AnimateClose(QWidget* hWnd);

} // namespace karumia::common
