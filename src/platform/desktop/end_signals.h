// SPDX-License-Identifier: MIT
// Ends the user did not choose: SIGTERM (logout, shutdown, a service stop),
// SIGHUP (its terminal closed) and SIGINT (Ctrl+C) arrive as one call on the
// UI thread, so the program can end as its end button does. The signal
// handler only writes the signal's number into a pipe, the one thing it may
// safely do; a socket notifier reads it from the event loop. SIGXFSZ is
// ignored while this lives, so a write past the file-size limit fails as a
// write and the file it was to replace stays.
#pragma once

#include <functional>
#include <memory>

#include <QObject>

class QSocketNotifier;

namespace karumia::platform {

class EndSignals : public QObject {
public:
    EndSignals();
    ~EndSignals() override; // the default dispositions come back
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // What an end signal does, on the UI thread, from the event loop. A signal
    // that came before there was a handler is handed to it then.
    void setHandler(std::function<void(int signal)> handler);

private:
    void readPipe();
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(int)> m_handler;
    int m_pending = 0; // a signal that came with no handler yet
};

} // namespace karumia::platform
