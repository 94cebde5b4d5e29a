// SPDX-License-Identifier: MIT
#include "platform/desktop/window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>

#include "platform/logging.h"

namespace karumia::platform {

namespace {
// In the X11 part at the end of this file, away from the X headers' macros.
bool x11WindowManagerRuns();
void x11SkipTaskBar(QWidget* window);

// Sets the states on each show: a window manager drops them when the window is
// hidden, and the window's state is Qt's to write when it is mapped (Qt keeps
// states it did not set itself). The show event comes before the map.
class TaskBarSkip : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType())
            x11SkipTaskBar(static_cast<QWidget*>(watched));
        return false;
    }
};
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

void keepOutOfTaskBar(QWidget* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    window->installEventFilter(new TaskBarSkip(window));
}

} // namespace karumia::platform

// ---- X11 -------------------------------------------------------------------

#include <algorithm>
#include <vector>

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

void x11SkipTaskBar(QWidget* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    const auto id = static_cast<Window>(window->winId());
    if (!display || !id)
        return;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    std::vector<Atom> states;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(
            display, id, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data)
            == Success
        && data) {
        if (type == XA_ATOM && format == 32) {
            const auto* held = reinterpret_cast<const Atom*>(data);
            states.assign(held, held + items);
        }
        XFree(data);
    }
    for (const char* name : { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" }) {
        const Atom skip = XInternAtom(display, name, False);
        if (std::find(states.begin(), states.end(), skip) == states.end())
            states.push_back(skip);
    }
    XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    // Out before Qt's own requests on the connection, the map among them.
    XFlush(display);
}

} // namespace
} // namespace karumia::platform
