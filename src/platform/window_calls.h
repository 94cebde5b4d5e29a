// SPDX-License-Identifier: MIT
// The window calls the push-button and the window animation rely on.
#pragma once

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

} // namespace karumia::platform
