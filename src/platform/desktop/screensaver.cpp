// SPDX-License-Identifier: MIT
#include "platform/desktop/screensaver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>

#include "platform/logging.h"

namespace karumia::platform {

namespace {
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
// A desktop that does not answer must not hold up the start of a show.
constexpr int callTimeoutMs = 1000;

// In the X11 part at the end of this file, away from the X headers' macros.
_XDisplay* openSuspendedDisplay();
void closeSuspendedDisplay(_XDisplay* display);
} // namespace

ScreenSaverInhibit::ScreenSaverInhibit(const QString& reason)
{
    if (inhibitOverDBus(reason))
        m_kind = Kind::DBus;
    else if (suspendX11())
        m_kind = Kind::X11;
    else
        qCDebug(lcPlatform) << "screensaver: no way to hold it off on this desktop";
}

ScreenSaverInhibit::~ScreenSaverInhibit()
{
    release();
}

bool ScreenSaverInhibit::inhibitOverDBus(const QString& reason)
{
    // Where a desktop runs, its session bus is named or sits in the runtime
    // folder; elsewhere there is no bus to reach (and nothing to start one).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))) {
        qCDebug(lcPlatform) << "screensaver: no session bus";
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcPlatform) << "screensaver: no session bus";
        return false;
    }
    QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(service).value()) {
        qCDebug(lcPlatform) << "screensaver: no" << service << "on the session bus";
        return false;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Inhibit"));
    QString application = QCoreApplication::applicationName();
    if (application.isEmpty())
        application = QStringLiteral("karumia");
    call << application << reason;
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcPlatform) << "screensaver: Inhibit failed:" << reply.errorMessage();
        return false;
    }
    m_cookie = reply.arguments().constFirst().toUInt();
    return true;
}

bool ScreenSaverInhibit::suspendX11()
{
    m_display = openSuspendedDisplay();
    return m_display != nullptr;
}

void ScreenSaverInhibit::release()
{
    if (m_kind == Kind::DBus) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("UnInhibit"));
        call << m_cookie;
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }
    if (m_display) {
        closeSuspendedDisplay(m_display);
        m_display = nullptr;
    }
    m_kind = Kind::None;
}

} // namespace karumia::platform

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace karumia::platform {
namespace {

_XDisplay* openSuspendedDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int event = 0;
    int error = 0;
    if (!XScreenSaverQueryExtension(display, &event, &error)) {
        qCDebug(lcPlatform) << "screensaver: X server without the screen saver extension";
        XCloseDisplay(display);
        return nullptr;
    }
    // The suspension lasts as long as this connection stays open.
    XScreenSaverSuspend(display, True);
    XFlush(display);
    return display;
}

void closeSuspendedDisplay(_XDisplay* display)
{
    XScreenSaverSuspend(display, False);
    XCloseDisplay(display);
}

} // namespace
} // namespace karumia::platform
