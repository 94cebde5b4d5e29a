// SPDX-License-Identifier: MIT
#include "common/animate.h"

#include <QPoint>
#include <QRect>

#include "platform/desktop/window_calls.h"

namespace karumia::common {

// Keeps one screen point shared by all windows and draws the zoom outline between it and a
// window's rectangle. RecordAnimateOrigin has to run before AnimateOpen for the outline to start
// at the pointer; AnimateClose goes back to whatever point was recorded last.
std::int16_t AnimateOriginX = 0;
std::int16_t AnimateOriginY = 0;

void RecordAnimateOrigin()
{
    QPoint p;
    if (platform::GetCursorPos(&p)) {
        AnimateOriginX = static_cast<std::int16_t>(p.x());
        AnimateOriginY = static_cast<std::int16_t>(p.y());
    } else {
        AnimateOriginX = 0;
        AnimateOriginY = 0;
    }
}

// QRect counts its right and bottom edges as inside, so corners (100, 50) and (99, 49) give width
// and height 0.
static QRect pointRect()
{
    // An empty rectangle: left = right = x, top = bottom = y.
    return QRect(
        QPoint(AnimateOriginX, AnimateOriginY), QPoint(AnimateOriginX - 1, AnimateOriginY - 1));
}

void AnimateOpen(QWidget* hWnd)
{
    QRect window;
    platform::GetWindowRect(hWnd, &window);
    platform::DrawAnimatedRects(hWnd, platform::IDANI_CAPTION, pointRect(), window);
}

void AnimateClose(QWidget* hWnd)
{
    QRect window;
    platform::GetWindowRect(hWnd, &window);
    platform::DrawAnimatedRects(hWnd, platform::IDANI_CAPTION, window, pointRect());
}

} // namespace karumia::common
