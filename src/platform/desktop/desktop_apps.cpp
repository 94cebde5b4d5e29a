// SPDX-License-Identifier: MIT
#include "platform/desktop/desktop_apps.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QUrl>
#include <QWidget>

#include "platform/desktop/chooser_request.h"
#include "platform/desktop/shell.h"
#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kOpenUri = QStringLiteral("org.freedesktop.portal.OpenURI");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// A service started on its first call answers well within this; one that does
// not is taken as absent, and the fallback opens instead.
constexpr int kCallTimeoutMs = 5000;

// The portal's identifier of the window a dialog belongs to; on Wayland that
// needs an exported handle, and the chooser then stands on its own.
QString parentWindowId(const QWidget* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    const QWidget* top = window->window();
    return QStringLiteral("x11:%1").arg(quint64(top->winId()), 0, 16);
}

// The path the portal gives the request of handle token, known before the call
// so its answer cannot come before it is listened for.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

void openDefault(const QUrl& url, const char* what)
{
    if (!openUrl(url))
        qCDebug(lcPlatform) << what << ": the desktop did not open" << url;
}

ChooserRequest::ChooserRequest(QDBusConnection bus, QUrl url)
    : m_bus(std::move(bus))
    , m_url(std::move(url))
{
}

void ChooserRequest::listen(const QString& handle)
{
    if (m_listening.contains(handle))
        return;
    m_listening << handle;
    m_bus.connect(kPortal, handle, kRequest, QStringLiteral("Response"), this,
        SLOT(answered(uint, QVariantMap)));
}

void ChooserRequest::answered(uint response, const QVariantMap& results)
{
    Q_UNUSED(results);
    // The portal's answers: 0 the user chose, 1 the user cancelled.
    if (response != 0 && response != 1) {
        qCDebug(lcPlatform) << "open with: the portal could not ask, response" << response;
        openDefault(m_url, "open with");
    }
    deleteLater();
}

bool sessionBusAround()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")));
}

void openWithChooser(const QString& path, const QWidget* window)
{
    const QUrl url = fileUrl(path);
    if (!sessionBusAround() || !QDBusConnection::sessionBus().isConnected()) {
        openDefault(url, "open with");
        return;
    }
    // The portal takes the file itself, not its name: a descriptor that only
    // names it, which a file the user may not read can give too.
    const int fd = ::open(encodeFileName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        openDefault(url, "open with");
        return;
    }
    QDBusUnixFileDescriptor file(fd); // holds a copy of its own
    ::close(fd);

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token
        = QStringLiteral("karumia%1")
              .arg(quint64(QRandomGenerator::global()->generate()), 8, 16, QLatin1Char('0'));
    auto* request = new ChooserRequest(bus, url);
    request->listen(requestPath(bus, token));

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, kOpenUri, QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("ask"), true);
    options.insert(QStringLiteral("handle_token"), token);
    call << parentWindowId(window) << QVariant::fromValue(file) << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher, url] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            qCDebug(lcPlatform) << "open with: no chooser on the bus:" << reply.error().name();
            openDefault(url, "open with");
            request->deleteLater();
            return;
        }
        // A portal older than handle tokens answers on a path of its own.
        request->listen(reply.value().path());
    });
}

void showInFileManager(const QString& path)
{
    const QUrl file = fileUrl(path);
    const QUrl folder = fileUrl(QFileInfo(path).absolutePath());
    if (!sessionBusAround() || !QDBusConnection::sessionBus().isConnected()) {
        openDefault(folder, "show in folder");
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(
        kFileManager, kFileManagerPath, kFileManager, QStringLiteral("ShowItems"));
    call << QStringList { QString::fromUtf8(file.toEncoded()) } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError()) {
            qCDebug(lcPlatform) << "show in folder: no file manager on the bus:"
                                << watcher->error().name();
            openDefault(folder, "show in folder");
        }
        watcher->deleteLater();
    });
}

} // namespace karumia::platform
