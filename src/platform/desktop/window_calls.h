// SPDX-License-Identifier: MIT
// The window calls the push-button and the window animation rely on.
#pragma once

#include <functional>

#include <QPoint>
#include <QRect>

class QWidget;

namespace karumia::platform {

// The pointer's screen position; false when the platform cannot tell.
bool GetCursorPos(QPoint* point);
// The widget under a screen point (of this program), or nullptr.
QWidget* WindowFromPoint(const QPoint& point);
// The window's bounding rectangle in screen coordinates, frame included.
bool GetWindowRect(const QWidget* window, QRect* rect);

// The caption-style animation kind: an outline that zooms between two rectangles.
constexpr int IDANI_CAPTION = 3;
// Draws the outline zoom from one screen rectangle to the other and returns when it
// has been drawn; false (at once) where this desktop cannot draw it.
bool DrawAnimatedRects(QWidget* window, int kind, const QRect& from, const QRect& to);

// Stand-ins for tests: where the pointer is (false: unreadable), and what
// DrawAnimatedRects does instead of drawing. An empty function restores the real call.
using CursorPosSource = std::function<bool(QPoint*)>;
void setCursorPosSource(CursorPosSource source);
using AnimatedRectsHandler = std::function<bool(QWidget*, int, const QRect&, const QRect&)>;
void setAnimatedRectsHandler(AnimatedRectsHandler handler);

} // namespace karumia::platform
