// SPDX-License-Identifier: MIT
// The outline zoom behind DrawAnimatedRects: a rectangle's outline moving from
// one screen rectangle to another, drawn in an overlay over the whole screen.
#pragma once

#include <chrono>

#include <QPixmap>
#include <QRect>

class QWidget;

namespace karumia::platform {

// A window an outline zoom leads to, which can give the picture it will first
// show: the zoom's last frame is then that picture, and the screen behind never
// shows between the zoom and the window.
class ZoomTarget {
public:
    // The window's first picture, as large as the window; null while it has
    // none yet (the last frame is then the outline's).
    virtual QPixmap zoomLastFrame() = 0;

protected:
    ~ZoomTarget() = default;
};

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
// time is bounded even when no frame can be painted. With leadsTo, a window
// not yet on the screen that the zoom opens, the zoom's last frame stays on
// the screen until that window has drawn itself (or is gone, or a moment has
// passed), and is its zoomLastFrame() where it is a ZoomTarget.
bool drawOutlineZoom(const QRect& from, const QRect& to, std::chrono::milliseconds duration,
    QWidget* leadsTo = nullptr);

} // namespace karumia::platform
