// SPDX-License-Identifier: MIT
// The test whether another instance of the program is running: a lock file in
// the user's runtime folder. The lock of a run that crashed is taken over.
// Beside the lock the running instance listens on a local socket (user-only),
// through which a later start asks it to bring its window to the front, and
// hands it the path given on its command line.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QString>

class QLocalServer;
class QLockFile;
class QWidget;

namespace karumia::platform {

class SingleInstance {
public:
    // lockFolder empty: the user's runtime folder (XDG_RUNTIME_DIR).
    explicit SingleInstance(
        const QString& name = QStringLiteral("karumia"), const QString& lockFolder = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False only when another running instance holds the lock; a folder that
    // cannot hold a lock at all lets the program start. Once held, the socket
    // listens (a socket file a crashed run left behind is replaced).
    bool acquire();
    // Lets the lock and the socket go before the object does (an end that
    // skips the destructors).
    void release();
    QString lockPath() const { return m_path; }
    QString socketPath() const { return m_socketPath; }

    // What the holder does when a later start asks for it (on the UI thread,
    // from the event loop).
    void setActivationHandler(std::function<void()> handler);
    // What the holder does with a path a later start hands over (on the UI
    // thread, from the event loop, as an event of its own: the handler may
    // read a folder while events go on).
    void setOpenHandler(std::function<void(const QString& path)> handler);
    // A later start: hands over openPath (when not empty, before the request
    // to come to the front) and returns at once. False when no instance
    // answers on the socket.
    bool requestActivation(std::chrono::milliseconds limit = std::chrono::milliseconds(500),
        const QString& openPath = QString()) const;

private:
    void listen();
    void deliverOpen(const QByteArray& encoded);

    QString m_path;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_handler;
    std::function<void(const QString&)> m_openHandler;
    // The activation token a later start was launched with (Wayland's
    // XDG_ACTIVATION_TOKEN): the compositor lets a window come to the front by it.
    QByteArray m_token;
};

// The program's main window back on the screen in front of the others:
// restored when minimised and raised, with the program's other open windows
// above it; the top one (a modal dialog when one is open) gets the keyboard.
void bringToFront(QWidget* window);

} // namespace karumia::platform
