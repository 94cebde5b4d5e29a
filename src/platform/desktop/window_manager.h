// SPDX-License-Identifier: MIT
// What the desktop's window manager does for the program's windows.
#pragma once

namespace karumia::platform {

// A window covers its monitor exactly by the window manager's full-screen
// state where one runs (any Wayland session, and an X server with a window
// manager, XWayland included); on a bare X server or offscreen it is placed
// and sized by the program.
bool coverByFullScreenState();

} // namespace karumia::platform
