// SPDX-License-Identifier: MIT
#include "platform/desktop/window_manager.h"

#include <QGuiApplication>

#include "platform/logging.h"

namespace karumia::platform {

namespace {
// In the X11 part at the end of this file, away from the X headers' macros.
bool x11WindowManagerRuns();
} // namespace

bool coverByFullScreenState()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return x11WindowManagerRuns();
    return false;
}

} // namespace karumia::platform

// ---- X11 -------------------------------------------------------------------

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace karumia::platform {
namespace {

// The window a window manager names as its own, read from window; 0 for none.
Window supportingWindow(Display* display, Window window, Atom check)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(
            display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data)
            == Success
        && data) {
        if (type == XA_WINDOW && format == 32 && items == 1)
            found = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return found;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

bool x11WindowManagerRuns()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // A running manager names a window of its own on the root window, and
    // names the same window on it (a left-over name of one that has gone does not).
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XSync(display, False);
    auto* previous = XSetErrorHandler(ignoreErrors);
    const Window own = supportingWindow(display, DefaultRootWindow(display), check);
    const bool runs = own != 0 && supportingWindow(display, own, check) == own;
    XSync(display, False);
    XSetErrorHandler(previous);
    qCDebug(lcPlatform) << "X window manager:" << (runs ? "runs" : "none");
    return runs;
}

} // namespace
} // namespace karumia::platform
