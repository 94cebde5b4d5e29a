// SPDX-License-Identifier: MIT
// The test whether another instance of the program is running: a lock file in
// the user's runtime folder. The lock of a run that crashed is taken over.
// Beside the lock the running instance listens on a local socket (user-only),
// through which a later start asks it to bring its window to the front, and
// hands it the path given on its command line. The running instance answers
// once its UI thread has taken the request; one that does not (a thread of it
// waits on storage that never answers, it lingers after its end) is taken
// over: the later start goes on as the first instance.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

class QLocalServer;
class QLockFile;
class QWidget;

namespace karumia::platform {

class SingleInstance {
public:
    // How long a later start waits for the running instance's answer.
    static constexpr std::chrono::milliseconds kAnswerLimit { 1000 };
    // An instance that began less than this ago may still be on its way to its
    // event loop: it gets until then.
    static constexpr std::chrono::milliseconds kStartingLimit { 5000 };

    // lockFolder empty: the user's runtime folder (XDG_RUNTIME_DIR).
    explicit SingleInstance(
        const QString& name = QStringLiteral("karumia"), const QString& lockFolder = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Start { First, HandedOver };
    // The start of the program: this instance becomes the running one
    // (acquire), or hands openPath to the running one, which has taken it
    // (requestActivation), or takes the place of one that does not answer
    // (takeOver).
    Start start(
        const QString& openPath = QString(), std::chrono::milliseconds limit = kAnswerLimit);

    // False only when another running instance holds the lock, or answers at
    // the socket in place of one that held it; a folder that cannot hold a
    // lock at all lets the program start. Once held, the socket listens (a
    // socket file a crashed run left behind is replaced).
    bool acquire();
    // Lets the lock and the socket go before the object does (an end that
    // skips the destructors).
    void release();
    QString lockPath() const { return m_path; }
    // The name a later start connects to: a link to the running instance's
    // own socket.
    QString socketPath() const { return m_socketPath; }

    // What the holder does when a later start asks for it (on the UI thread,
    // from the event loop); false: it does not take the request (it has
    // ended), and the later start goes on as the first instance.
    void setActivationHandler(std::function<bool()> handler);
    // What the holder does with a path a later start hands over (on the UI
    // thread, from the event loop, as an event of its own: the handler may
    // read a folder while events go on).
    void setOpenHandler(std::function<void(const QString& path)> handler);
    // A later start: hands over openPath (when not empty, before the request
    // to come to the front). True when the running instance answered within
    // limit that it took them (an instance that began less than
    // kStartingLimit ago is waited for until then).
    bool requestActivation(
        std::chrono::milliseconds limit = kAnswerLimit, const QString& openPath = QString());
    // After requestActivation went unanswered: this start becomes the running
    // instance in the place of the silent one. False when the socket changed
    // hands meanwhile (another start took it over first): ask that one.
    bool takeOver();

private:
    void claimName();
    void serve();
    bool activate();
    void deliverOpen(const QString& path);

    QString m_name;
    QString m_path;
    QString m_socketPath;
    QString m_nameLockPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    // The file name of this instance's own socket, which the name links to.
    QString m_ownSocket;
    // What the name led to when requestActivation went unanswered.
    QByteArray m_silent;
    std::function<bool()> m_handler;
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
