// SPDX-License-Identifier: MIT
#include "platform/window_calls.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace karumia::platform {

// Answers pointer and window queries through Qt in screen coordinates, handing results back
// through output pointers and returning false, with nothing written, when a required pointer is
// null.
bool GetCursorPos(QPoint* point)
{
    if (!point)
        return false;
    *point = QCursor::pos();
    return true;
}

QWidget* WindowFromPoint(const QPoint& point)
{
    return QApplication::widgetAt(point);
}

bool GetWindowRect(const QWidget* window, QRect* rect)
{
    // A child's position is relative to its parent, so its corner needs mapping to the screen.
    if (!window || !rect)
        return false;
    *rect = window->isWindow() ? window->frameGeometry()
                               : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    return true;
}

bool DrawAnimatedRects(QWidget* window, int kind, const QRect& from, const QRect& to)
{
    Q_UNUSED(window);
    Q_UNUSED(kind);
    Q_UNUSED(from);
    Q_UNUSED(to);
    return false;
}

} // namespace karumia::platform
