// SPDX-License-Identifier: MIT
#include "platform/desktop/window_calls.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

#include "platform/desktop/outline_zoom.h"

namespace karumia::platform {

namespace {

CursorPosSource& cursorSource()
{
    static CursorPosSource source;
    return source;
}

AnimatedRectsHandler& animatedRectsHandler()
{
    static AnimatedRectsHandler handler;
    return handler;
}

} // namespace

void setCursorPosSource(CursorPosSource source)
{
    cursorSource() = std::move(source);
}

void setAnimatedRectsHandler(AnimatedRectsHandler handler)
{
    animatedRectsHandler() = std::move(handler);
}

bool GetCursorPos(QPoint* point)
{
    if (!point)
        return false;
    // The source's answer is final: its false is returned as it is, without falling back to
    // QCursor.
    if (cursorSource())
        return cursorSource()(point);
    // Without a screen there is no pointer to ask.
    if (!QGuiApplication::primaryScreen())
        return false;
    *point = QCursor::pos();
    return true;
}

QWidget* WindowFromPoint(const QPoint& point)
{
    return QApplication::widgetAt(point);
}

// A child widget has no frame, so its rectangle is its mapped top left corner with its own size:
// an 80 by 20 child whose corner maps to (105, 105) gives (105, 105, 80, 20).
bool GetWindowRect(const QWidget* window, QRect* rect)
{
    if (!window || !rect)
        return false;
    *rect = window->isWindow() ? window->frameGeometry()
                               : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    return true;
}

bool DrawAnimatedRects(QWidget* window, int kind, const QRect& from, const QRect& to)
{
    // Asked before the kind is checked, so a handler also receives kinds the real drawing refuses.
    if (animatedRectsHandler())
        return animatedRectsHandler()(window, kind, from, to);
    if (kind != IDANI_CAPTION)
        return false;
    // A zoom onto a window not yet shown opens it: its end waits for the window.
    QRect rect;
    // The order matters: the null test guards isVisible, and GetWindowRect fills rect before it is
    // compared. A visible window, or a target other than its exact frame, passes nullptr below.
    const bool opens = window && !window->isVisible() && GetWindowRect(window, &rect) && rect == to;
    return drawOutlineZoom(from, to, kOutlineZoomTime, opens ? window : nullptr);
}

} // namespace karumia::platform
