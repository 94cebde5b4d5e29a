// SPDX-License-Identifier: MIT
#include "platform/desktop/end_signals.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/logging.h"

namespace karumia::platform {
namespace {

// Turns process signals into an ordinary call from the Qt event loop. The signal handler puts one
// byte into s_pipe, the socket notifier then wakes readPipe, and the number waits in m_pending
// until m_handler is set. The pipe is file-level because a signal handler receives no object, and
// it outlives EndSignals, so a later instance uses the same one.
constexpr int kEndSignals[] = { SIGTERM, SIGHUP, SIGINT };
int s_pipe[2] = { -1, -1 };

extern "C" void onEndSignal(int signal)
{
    // The write may change errno, which the interrupted code may be about to test.
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &number, 1);
    errno = saved;
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

EndSignals::EndSignals()
{
    setDisposition(SIGXFSZ, SIG_IGN);
    // O_NONBLOCK lets the read loop in readPipe end on an empty pipe instead of hanging the event
    // loop.
    if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCDebug(lcPlatform) << "no pipe for the end signals:" << errno;
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EndSignals::readPipe);
    // Installed last, so the handler never runs before there is a pipe to write to.
    for (const int signal : kEndSignals)
        setDisposition(signal, onEndSignal);
}

EndSignals::~EndSignals()
{
    for (const int signal : kEndSignals)
        setDisposition(signal, SIG_DFL);
    setDisposition(SIGXFSZ, SIG_DFL);
    // The pipe stays open: a handler may still be writing into it.
}

void EndSignals::setHandler(std::function<void(int signal)> handler)
{
    m_handler = std::move(handler);
    if (m_pending && m_handler)
        QMetaObject::invokeMethod(
            this, [this] { readPipe(); }, Qt::QueuedConnection);
}

void EndSignals::readPipe()
{
    char numbers[16];
    while (::read(s_pipe[0], numbers, sizeof numbers) > 0) {
        // The first number wins: bytes 1 and 15 read together leave 1 pending.
        if (!m_pending)
            m_pending = static_cast<unsigned char>(numbers[0]); // a signal number, below 128
    }
    if (!m_pending || !m_handler)
        return;
    // Cleared before the call, so a handler that runs an event loop is not given the same signal
    // again.
    const int signal = std::exchange(m_pending, 0);
    qCDebug(lcPlatform) << "ended by signal" << signal;
    m_handler(signal);
}

} // namespace karumia::platform
