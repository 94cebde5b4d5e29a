// SPDX-License-Identifier: MIT
#include "platform/desktop/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

#include "platform/files/file_names.h"
#include "platform/files/runtime_folder.h"
#include "platform/logging.h"

namespace karumia::platform {
namespace {

// The requests a later start sends, one a line: "open " and the path's bytes
// percent-encoded (no space or line break left in them), then "activate".
constexpr char kActivate[] = "activate\n";
constexpr char kOpen[] = "open ";
// "token " and the launcher's activation token, percent-encoded, before "activate".
constexpr char kToken[] = "token ";
constexpr char kTokenVariable[] = "XDG_ACTIVATION_TOKEN";
// The longest line a peer may send: an open of the longest path the system takes.
// Any other line is short.
constexpr qint64 kMaxRequest = 3 * 4096 + 16;

} // namespace

SingleInstance::SingleInstance(const QString& name, const QString& lockFolder)
{
    const QString folder = lockFolder.isEmpty() ? privateRuntimeFolder() : lockFolder;
    if (folder.isEmpty())
        return; // no folder of this user's own: no lock
    m_path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    m_socketPath = QDir(folder).filePath(name + QStringLiteral(".socket"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process is gone counts as stale, however old it is.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

void SingleInstance::release()
{
    if (m_server)
        m_server->close();
    m_server.reset();
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstance::acquire()
{
    if (!m_lock) {
        qCDebug(lcPlatform) << "no folder of this user's own for the single-instance lock";
        return true;
    }
    if (m_lock->isLocked())
        return true;
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        qCDebug(lcPlatform) << "another instance holds" << m_path;
        return false;
    }
    // The runtime folder cannot hold a lock (missing, read-only): starting
    // without one is better than never starting at all.
    qCDebug(lcPlatform) << "no single-instance lock possible at" << m_path << m_lock->error();
    return true;
}

void SingleInstance::listen()
{
    // Whoever holds the lock owns the socket name, so a socket file that is
    // still there is a crashed run's.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCDebug(lcPlatform) << "no activation socket at" << m_socketPath << m_server->errorString();
        m_server.reset();
        return;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            auto read = [this, client] {
                // Requests are whole lines; anything else a peer sends is ignored.
                while (client->canReadLine()) {
                    const QByteArray line = client->readLine(kMaxRequest);
                    if (line == kActivate && m_handler) {
                        // Qt's Wayland platform takes the token from here when
                        // the window asks to be activated, and uses it once.
                        const bool tokened = !m_token.isEmpty();
                        qCDebug(lcPlatform)
                            << "a later start asks for the front," << (tokened ? "with" : "without")
                            << "the activation token of its launcher";
                        if (tokened)
                            qputenv(kTokenVariable, m_token);
                        m_token.clear();
                        m_handler();
                        // Spent either way: a compositor without activation
                        // leaves it there, and a later plain request must not
                        // come with it.
                        if (tokened)
                            qunsetenv(kTokenVariable);
                    } else if (line.startsWith(kToken) && line.endsWith('\n'))
                        m_token = QByteArray::fromPercentEncoding(
                            line.mid(qsizetype(sizeof kToken) - 1).chopped(1));
                    else if (line.startsWith(kOpen) && line.endsWith('\n') && m_openHandler)
                        deliverOpen(line.mid(qsizetype(sizeof kOpen) - 1).chopped(1));
                }
                // Only an open may run long; anything else past a short line is junk.
                const qint64 waiting = client->bytesAvailable();
                if (waiting > kMaxRequest || (waiting > 64 && !client->peek(5).startsWith(kOpen)))
                    client->abort();
            };
            QObject::connect(client, &QLocalSocket::readyRead, client, read);
            read();
        }
    });
}

void SingleInstance::setActivationHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
}

void SingleInstance::setOpenHandler(std::function<void(const QString& path)> handler)
{
    m_openHandler = std::move(handler);
}

void SingleInstance::deliverOpen(const QByteArray& encoded)
{
    const QString path = decodeFileName(QByteArray::fromPercentEncoding(encoded));
    if (path.isEmpty())
        return;
    // Queued: the socket that brought it may go while the handler reads a folder.
    QMetaObject::invokeMethod(
        m_server.get(),
        [this, path] {
            if (m_openHandler)
                m_openHandler(path);
        },
        Qt::QueuedConnection);
}

bool SingleInstance::requestActivation(
    std::chrono::milliseconds limit, const QString& openPath) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(limit.count()))) {
        qCDebug(lcPlatform) << "the running instance does not answer at" << m_socketPath;
        return false;
    }
    if (!openPath.isEmpty())
        socket.write(kOpen + encodeFileName(openPath).toPercentEncoding("/") + '\n');
    if (const QByteArray token = qgetenv(kTokenVariable); !token.isEmpty())
        socket.write(kToken + token.toPercentEncoding() + '\n');
    socket.write(kActivate);
    const bool sent = socket.waitForBytesWritten(int(limit.count()));
    socket.disconnectFromServer();
    return sent;
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // The windows it opened (a show, the viewer, a dialog) stay above it, and
    // the top one keeps the keyboard: a show must still hear the key that ends it.
    QWidget* front = window;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->isMinimized()
            || (other->windowType() != Qt::Window && other->windowType() != Qt::Dialog))
            continue;
        other->raise();
        front = other;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        front = modal;
    }
    front->activateWindow();
}

} // namespace karumia::platform
