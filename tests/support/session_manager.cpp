// SPDX-License-Identifier: MIT
#include "support/session_manager.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

namespace karumia::e2e {

// Plays the session manager's side of XSMP for a test. The constructor opens ICE listeners and
// composes their address, poll() accepts connections and has libICE dispatch what arrived, and the
// static callbacks here answer the client or set the object's flags. Their data pointer is the
// object given to SmsInitialize, which newClient hands on to each of them. They run from within
// poll(), so the outcome of requestSave() or die() shows only after further poll() calls.
struct SessionManager::Callbacks {
    static SessionManager* of(SmPointer data) { return static_cast<SessionManager*>(data); }

    // A client registers; with no ID of its own from an earlier session it
    // gets a new one.
    static Status registerClient(SmsConn conn, SmPointer, char* previousId)
    {
        // The ID is generated whether or not previousId is null. Both strings are malloc memory
        // that ends here, so the fallback is a strdup copy rather than a literal.
        char* id = SmsGenerateClientID(conn);
        if (!id)
            id = ::strdup("1karumia-test-client");
        const Status ok = SmsRegisterClientReply(conn, id);
        std::free(id);
        std::free(previousId);
        return ok;
    }
    // Grants the interaction at once; requests from several clients are not queued one behind
    // another.
    static void interactRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }
    static void interactDone(SmsConn, SmPointer, Bool) { }
    static void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) { }
    static void phase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }
    static void saveYourselfDone(SmsConn, SmPointer data, Bool success)
    {
        of(data)->m_saveDone = true;
        of(data)->m_saveSucceeded = success;
    }
    // Runs inside the IceProcessMessages call of poll(). The ICE connection must be fetched before
    // SmsCleanUp frees conn, which afterwards is compared as a pointer but not used. With shutdown
    // negotiation off, closing does not wait for the peer's consent.
    static void closeConnection(SmsConn conn, SmPointer data, int count, char** reasons)
    {
        SmFreeReasons(count, reasons);
        SessionManager* self = of(data);
        IceConn ice = SmsGetIceConnection(conn);
        SmsCleanUp(conn);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
        auto& open = self->m_connections;
        open.erase(std::remove(open.begin(), open.end(), ice), open.end());
        if (self->m_client == conn)
            self->m_client = nullptr;
        self->m_closed = true;
    }
    // The properties are dropped, but the receiver owns them: each one is freed, then the array
    // that held them.
    static void setProperties(SmsConn, SmPointer, int count, SmProp** props)
    {
        for (int i = 0; i < count; ++i)
            SmFreeProperty(props[i]);
        std::free(props);
    }
    static void deleteProperties(SmsConn, SmPointer, int count, char** names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }
    // Replies with an empty list, as the client waits for an answer.
    static void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

    static Status newClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* cb,
        char** /*failureReason*/)
    {
        cb->register_client = { registerClient, data };
        cb->interact_request = { interactRequest, data };
        cb->interact_done = { interactDone, data };
        cb->save_yourself_request = { saveYourselfRequest, data };
        cb->save_yourself_phase2_request = { phase2Request, data };
        cb->save_yourself_done = { saveYourselfDone, data };
        cb->close_connection = { closeConnection, data };
        cb->set_properties = { setProperties, data };
        cb->delete_properties = { deleteProperties, data };
        cb->get_properties = { getProperties, data };
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask
            | SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask
            | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        // Set when XSMP is set up on the connection, which comes before registerClient. A later
        // client takes the place of an earlier one.
        of(data)->m_client = conn;
        return 1;
    }
    // No cookies here: any local client may connect.
    static Bool anyHost(char*) { return True; }
};

SessionManager::SessionManager()
{
    char error[256] = {};
    if (!SmsInitialize("karumia-test", "1.0", Callbacks::newClient, this, Callbacks::anyHost,
            sizeof error, error)) {
        m_error = QStringLiteral("SmsInitialize: ") + QString::fromLocal8Bit(error);
        return;
    }
    IceListenObj* listen = nullptr;
    if (!IceListenForConnections(&m_listenCount, &listen, sizeof error, error)
        || m_listenCount == 0) {
        m_error = QStringLiteral("IceListenForConnections: ") + QString::fromLocal8Bit(error);
        return;
    }
    m_listen = reinterpret_cast<void**>(listen);
    // ICE authenticates the connection and the protocol on it separately. SmsInitialize was given
    // anyHost for XSMP; this sets it for the connection itself.
    for (int i = 0; i < m_listenCount; ++i)
        IceSetHostBasedAuthProc(listen[i], Callbacks::anyHost);
    // One string with the listeners' IDs joined by commas, the form SESSION_MANAGER takes. The
    // caller has to free it.
    char* ids = IceComposeNetworkIdList(m_listenCount, listen);
    m_address = QString::fromLocal8Bit(ids);
    std::free(ids);
}

SessionManager::~SessionManager()
{
    for (void* c : m_connections) {
        IceSetShutdownNegotiation(static_cast<IceConn>(c), False);
        IceCloseConnection(static_cast<IceConn>(c));
    }
    if (m_listen)
        IceFreeListenObjs(m_listenCount, reinterpret_cast<IceListenObj*>(m_listen));
}

void SessionManager::poll()
{
    auto* listen = reinterpret_cast<IceListenObj*>(m_listen);
    // The zero timeout keeps poll() from blocking. Hang-ups and errors count as readable, so that
    // IceProcessMessages gets to run and report the broken connection.
    const auto readable = [](int fd) {
        pollfd p { fd, POLLIN, 0 };
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
    };
    for (int i = 0; i < m_listenCount; ++i) {
        if (!readable(IceGetListenConnectionNumber(listen[i])))
            continue;
        IceAcceptStatus status {};
        if (IceConn c = IceAcceptConnection(listen[i], &status))
            m_connections.push_back(c);
    }
    // A connection closed while its messages are handled leaves the list.
    const std::vector<void*> open = m_connections;
    for (void* c : open) {
        auto* ice = static_cast<IceConn>(c);
        if (std::find(m_connections.begin(), m_connections.end(), c) == m_connections.end())
            continue;
        if (!readable(IceConnectionNumber(ice)))
            continue;
        const IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
        // Looked up again because closeConnection may have closed ice during the call; ice may be
        // touched only if it is still listed. An I/O error means the client went without closing
        // properly, and that counts as closed too.
        const auto at = std::find(m_connections.begin(), m_connections.end(), c);
        if (status == IceProcessMessagesIOError && at != m_connections.end()) {
            m_connections.erase(at);
            IceSetShutdownNegotiation(ice, False);
            IceCloseConnection(ice);
            m_closed = true;
        }
    }
}

bool SessionManager::requestSave(bool shutdown)
{
    if (!m_client)
        return false;
    // Cleared before sending, so saveDone() speaks of this request. m_saveSucceeded keeps its
    // earlier value until the answer comes, so read it only once saveDone() is true.
    m_saveDone = false;
    SmsSaveYourself(static_cast<SmsConn>(m_client), SmSaveBoth, shutdown ? True : False,
        SmInteractStyleAny, False);
    return true;
}

bool SessionManager::die()
{
    if (!m_client)
        return false;
    SmsDie(static_cast<SmsConn>(m_client));
    return true;
}

} // namespace karumia::e2e
