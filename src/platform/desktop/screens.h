// SPDX-License-Identifier: MIT
// "The screen" of the program: the monitor that holds the browser window. The
// viewer, the show, the waiting window and the desktop snapshot all use it,
// so on a desktop of several monitors they open where the user is looking.
#pragma once

#include <QList>
#include <QRect>

class QScreen;
class QWindow;

namespace karumia::platform {

// The index in screens of the monitor that holds window: the one with the
// largest part of it; on a tie the one holding its centre, else the first of
// them. A window on none of them (off every monitor, or of no size) is held
// by the one nearest to its centre; fallback when there are no screens.
int screenHolding(const QRect& window, const QList<QRect>& screens, int fallback = 0);

// The window whose monitor is the program's screen (the browser's, set when
// it is shown); none set, or gone: the primary screen.
void setHomeWindow(QWindow* window);
QScreen* homeScreen();

} // namespace karumia::platform
