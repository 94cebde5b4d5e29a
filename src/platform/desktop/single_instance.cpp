// SPDX-License-Identifier: MIT
#include "platform/desktop/single_instance.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QWidget>

#include "platform/files/file_names.h"
#include "platform/files/runtime_folder.h"
#include "platform/logging.h"

namespace karumia::platform {
namespace {

using std::chrono::milliseconds;

// The requests a later start sends, one a line: "open " and the path's bytes
// percent-encoded (no space or line break left in them), then "activate".
constexpr char kActivate[] = "activate\n";
constexpr char kOpen[] = "open ";
// "token " and the launcher's activation token, percent-encoded, before "activate".
constexpr char kToken[] = "token ";
constexpr char kTokenVariable[] = "XDG_ACTIVATION_TOKEN";
// The running instance's answer to "activate" once its UI thread has taken the
// request (a start of an older version, which does not wait for it, is not
// hurt by it).
constexpr char kTaken[] = "taken\n";
// The longest line a peer may send: an open of the longest path the system takes.
// Any other line is short.
constexpr qint64 kMaxRequest = 3 * 4096 + 16;
// The lock of the name is held only while a start looks at the name and
// changes it.
constexpr int kNameLockWait = 2000;

int left(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

// What the name leads to: the file name its link points at, or for a socket
// file standing at the name itself (an older version's) its inode; empty when
// nothing is there.
QByteArray nameTarget(const QString& name)
{
    const QByteArray native = QFile::encodeName(name);
    struct stat st { };
    if (::lstat(native.constData(), &st) != 0)
        return QByteArray();
    if (!S_ISLNK(st.st_mode))
        return "inode " + QByteArray::number(qulonglong(st.st_dev)) + ' '
            + QByteArray::number(qulonglong(st.st_ino));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(native.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, qsizetype(n)) : QByteArray();
}

// How long a later start waits for the answer of the instance at the name: an
// instance began listening when its socket file was made.
milliseconds answerWait(const QString& name, milliseconds limit)
{
    struct stat st { };
    if (::stat(QFile::encodeName(name).constData(), &st) != 0)
        return limit;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 age = (qint64(now.tv_sec) - qint64(st.st_mtim.tv_sec)) * 1000
        + (qint64(now.tv_nsec) - qint64(st.st_mtim.tv_nsec)) / 1000000;
    // A socket from the future (the clock was set back) is taken for a new one.
    const qint64 starting = SingleInstance::kStartingLimit.count();
    return age < 0 ? milliseconds(std::max<qint64>(starting, limit.count()))
                   : milliseconds(std::max<qint64>(starting - age, limit.count()));
}

// Whether the start that sent a request has hung up: one that gave up waiting
// went on as the first instance, and its request is stale.
bool hungUp(const QLocalSocket* client)
{
    char byte = 0;
    return ::recv(int(client->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The lock of the name, held while a start looks at the name and changes it:
// two starts that both find the holder silent do not both take its place.
class NameLock {
public:
    NameLock(const QString& path, int wait)
        : m_lock(path)
    {
        m_lock.setStaleLockTime(0);
        if (!m_lock.tryLock(wait))
            qCDebug(lcPlatform) << "the lock of the socket name is not to be had:" << path
                                << m_lock.error();
    }
    bool held() const { return m_lock.isLocked(); }

private:
    QLockFile m_lock;
};

} // namespace

SingleInstance::SingleInstance(const QString& name, const QString& lockFolder)
    : m_name(name)
{
    const QString folder = lockFolder.isEmpty() ? privateRuntimeFolder() : lockFolder;
    if (folder.isEmpty())
        return; // no folder of this user's own: no lock
    m_path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    m_socketPath = QDir(folder).filePath(name + QStringLiteral(".socket"));
    m_nameLockPath = QDir(folder).filePath(name + QStringLiteral(".name.lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process is gone counts as stale, however old it is.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close(); // removes this instance's own socket file
        m_server.reset();
        // The name too, while it still leads here; else it is another's now.
        const NameLock name(m_nameLockPath, 200);
        if (name.held() && nameTarget(m_socketPath) == QFile::encodeName(m_ownSocket))
            ::unlink(QFile::encodeName(m_socketPath).constData());
        m_ownSocket.clear();
    }
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

SingleInstance::Start SingleInstance::start(const QString& openPath, milliseconds limit)
{
    if (acquire())
        return Start::First;
    // A name that changed hands while this start asked is asked again; starts
    // that keep racing one another for it end with this one taking it.
    for (int round = 0; round < 3; ++round) {
        if (requestActivation(limit, openPath))
            return Start::HandedOver;
        if (takeOver())
            return Start::First;
    }
    m_silent = nameTarget(m_socketPath);
    takeOver();
    return Start::First;
}

bool SingleInstance::acquire()
{
    if (!m_lock) {
        qCDebug(lcPlatform) << "no folder of this user's own for the single-instance lock";
        return true;
    }
    if (m_server || m_lock->isLocked())
        return true;
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            qCDebug(lcPlatform) << "another instance holds" << m_path;
            return false;
        }
        // The runtime folder cannot hold a lock (missing, read-only): starting
        // without one is better than never starting at all.
        qCDebug(lcPlatform) << "no single-instance lock possible at" << m_path << m_lock->error();
        return true;
    }
    const NameLock name(m_nameLockPath, kNameLockWait);
    // The lock was free, yet an instance may listen at the name: one that took
    // the place of a silent holder, which has ended since.
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(200)) {
        qCDebug(lcPlatform) << "an instance that took the place of a silent one runs at"
                            << m_socketPath;
        probe.abort();
        m_lock->unlock();
        return false;
    }
    claimName();
    return true;
}

void SingleInstance::claimName()
{
    const QByteArray previous = nameTarget(m_socketPath);
    const QString own = QStringLiteral("%1.%2-%3.socket")
                            .arg(m_name)
                            .arg(QCoreApplication::applicationPid())
                            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString folder = QFileInfo(m_socketPath).path();
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QDir(folder).filePath(own))) {
        qCDebug(lcPlatform) << "no activation socket in" << folder << server->errorString();
        return;
    }
    // The name is a link to this instance's own socket, put in place in one
    // step: an instance that lingers and at last closes its server removes its
    // own socket file, never the one that took its place.
    const QByteArray link = QFile::encodeName(
        m_socketPath + QStringLiteral(".new-%1").arg(QCoreApplication::applicationPid()));
    ::unlink(link.constData());
    if (::symlink(QFile::encodeName(own).constData(), link.constData()) != 0
        || ::rename(link.constData(), QFile::encodeName(m_socketPath).constData()) != 0) {
        qCDebug(lcPlatform) << "the socket name cannot be set at" << m_socketPath
                            << std::strerror(errno);
        ::unlink(link.constData());
        return;
    }
    m_server = std::move(server);
    m_ownSocket = own;
    // The socket the name led to before goes with it: a crashed run's, or a
    // silent one's that nobody reaches from now on.
    const QString before = QFile::decodeName(previous);
    if (before.startsWith(m_name + u'.') && before.endsWith(QStringLiteral(".socket"))
        && !before.contains(u'/') && before != own)
        ::unlink(QFile::encodeName(QDir(folder).filePath(before)).constData());
    serve();
}

void SingleInstance::serve()
{
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // The path of an open waits for the request it comes with.
            auto pending = std::make_shared<QString>();
            auto read = [this, client, pending] {
                // Requests are whole lines; anything else a peer sends is ignored.
                while (client->canReadLine()) {
                    const QByteArray line = client->readLine(kMaxRequest);
                    if (line == kActivate) {
                        if (hungUp(client)) {
                            qCDebug(lcPlatform) << "a later start gave up waiting for us";
                            client->abort();
                            return;
                        }
                        if (!activate()) {
                            // Hanging up tells the later start at once.
                            qCDebug(lcPlatform) << "a later start's request is not taken";
                            client->abort();
                            return;
                        }
                        if (!pending->isEmpty())
                            deliverOpen(std::exchange(*pending, QString()));
                        if (client->state() == QLocalSocket::ConnectedState) {
                            client->write(kTaken);
                            client->flush();
                        }
                    } else if (line.startsWith(kToken) && line.endsWith('\n'))
                        m_token = QByteArray::fromPercentEncoding(
                            line.mid(qsizetype(sizeof kToken) - 1).chopped(1));
                    else if (line.startsWith(kOpen) && line.endsWith('\n'))
                        *pending = decodeFileName(QByteArray::fromPercentEncoding(
                            line.mid(qsizetype(sizeof kOpen) - 1).chopped(1)));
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

bool SingleInstance::activate()
{
    if (!m_handler)
        return true;
    // Qt's Wayland platform takes the token from here when the window asks to
    // be activated, and uses it once.
    const bool tokened = !m_token.isEmpty();
    qCDebug(lcPlatform) << "a later start asks for the front," << (tokened ? "with" : "without")
                        << "the activation token of its launcher";
    if (tokened)
        qputenv(kTokenVariable, m_token);
    m_token.clear();
    const bool taken = m_handler();
    // Spent either way: a compositor without activation leaves it there, and a
    // later plain request must not come with it.
    if (tokened)
        qunsetenv(kTokenVariable);
    return taken;
}

void SingleInstance::setActivationHandler(std::function<bool()> handler)
{
    m_handler = std::move(handler);
}

void SingleInstance::setOpenHandler(std::function<void(const QString& path)> handler)
{
    m_openHandler = std::move(handler);
}

void SingleInstance::deliverOpen(const QString& path)
{
    if (path.isEmpty() || !m_openHandler)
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

bool SingleInstance::requestActivation(milliseconds limit, const QString& openPath)
{
    if (m_socketPath.isEmpty())
        return false;
    // Before the connection: what it reaches may change hands after this, but
    // then takeOver finds the name changed and asks again.
    m_silent = nameTarget(m_socketPath);
    const QDeadlineTimer deadline(answerWait(m_socketPath, limit));
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(left(deadline))) {
        qCDebug(lcPlatform) << "no instance listens at" << m_socketPath;
        return false;
    }
    if (!openPath.isEmpty())
        socket.write(kOpen + encodeFileName(openPath).toPercentEncoding("/") + '\n');
    if (const QByteArray token = qgetenv(kTokenVariable); !token.isEmpty())
        socket.write(kToken + token.toPercentEncoding() + '\n');
    socket.write(kActivate);
    // The answer comes once the running instance's UI thread has the request;
    // one that hangs up or says nothing has not taken it.
    bool answered = socket.waitForBytesWritten(left(deadline));
    while (answered && !socket.canReadLine())
        answered = !deadline.hasExpired() && socket.waitForReadyRead(left(deadline));
    const bool taken = answered && socket.readLine(64) == kTaken;
    if (!taken)
        qCDebug(lcPlatform) << "the instance at" << m_socketPath << "did not take the request";
    socket.abort();
    return taken;
}

bool SingleInstance::takeOver()
{
    if (!m_lock || m_server)
        return true;
    const NameLock name(m_nameLockPath, kNameLockWait);
    if (nameTarget(m_socketPath) != m_silent) {
        qCDebug(lcPlatform) << "the socket changed hands meanwhile at" << m_socketPath;
        return false;
    }
    qCDebug(lcPlatform) << "the running instance does not answer: this start takes its place";
    claimName();
    return true;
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
