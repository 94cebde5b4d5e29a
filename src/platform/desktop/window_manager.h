// SPDX-License-Identifier: MIT
// What the desktop's window manager does for the program's windows.
#pragma once

class QWidget;

namespace karumia::platform {

// A window covers its monitor exactly by the window manager's full-screen
// state where one runs (any Wayland session, and an X server with a window
// manager, XWayland included); on a bare X server or offscreen it is placed
// and sized by the program.
bool coverByFullScreenState();

// Keeps a window of the program's own out of the task bar and the pager (the
// full-screen show and viewer, the waiting window, the settings dialog): on X,
// each time it is shown, the window asks for _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER before it is mapped, where a window manager reads
// them. Wayland's own protocols have no such request; there the call does nothing.
void keepOutOfTaskBar(QWidget* window);

} // namespace karumia::platform
