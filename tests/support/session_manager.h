// SPDX-License-Identifier: MIT
// A session manager of the test's own, speaking the X session management
// protocol (XSMP, through libSM) on a local ICE socket, as the desktop's does
// at logout: a program started with SESSION_MANAGER = address() registers with
// it, requestSave() asks it to save itself and die() ends its session. Driven by poll(),
// which waitUntil's checks call; nothing runs on a thread of its own.
#pragma once

#include <vector>

#include <QString>

namespace karumia::e2e {

class SessionManager {
public:
    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Why it could not listen, or empty.
    QString error() const { return m_error; }
    // The value of SESSION_MANAGER for a client.
    QString address() const { return m_address; }

    // Accepts connections and handles what clients sent, without waiting.
    void poll();
    // True once a client has registered.
    bool hasClient() const { return m_client != nullptr; }
    // SaveYourself to the client: both its data and its state, at logout
    // (shutdown) or as a checkpoint, any interaction allowed.
    bool requestSave(bool shutdown);
    // Die to the client: the end of the session once everyone has saved.
    bool die();
    // True once the client said SaveYourselfDone, and whether it succeeded.
    bool saveDone() const { return m_saveDone; }
    bool saveSucceeded() const { return m_saveSucceeded; }
    // True once the client closed its connection (it ended).
    bool clientClosed() const { return m_closed; }

    struct Callbacks; // libSM's callbacks reach the object through this

private:
    std::vector<void*> m_connections; // IceConn
    void* m_client = nullptr; // SmsConn
    void** m_listen = nullptr; // IceListenObj*
    int m_listenCount = 0;
    QString m_address;
    QString m_error;
    bool m_saveDone = false;
    bool m_saveSucceeded = false;
    bool m_closed = false;
};

} // namespace karumia::e2e
