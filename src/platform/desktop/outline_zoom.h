// SPDX-License-Identifier: MIT
// The outline zoom behind DrawAnimatedRects: a rectangle's outline moving from
// one screen rectangle to another, drawn in an overlay over the whole screen.
#pragma once

#include <chrono>

#include <QRect>

namespace karumia::platform {

// Quick enough that a picture decoded meanwhile is on the screen a quarter of a
// second after the double-click, long enough to read as a smooth movement.
constexpr std::chrono::milliseconds kOutlineZoomTime { 180 };

// The outline at phase t of [0, 1]: each edge moves linearly from its place in
// from to its place in to (edges as a RECT has them, right and bottom exclusive).
QRect outlineAt(const QRect& from, const QRect& to, double t);

// Draws the zoom for duration over a frozen picture of the screen (any X
// desktop, with or without a compositor) or, where the screen cannot be read,
// over a translucent overlay of a compositing desktop; returns true once the
// last frame is drawn. False at once where no overlay can show it (offscreen,
// a capture refused on an X desktop). User input waits until it returns; the
// time is bounded even when no frame can be painted.
bool drawOutlineZoom(const QRect& from, const QRect& to, std::chrono::milliseconds duration);

} // namespace karumia::platform
