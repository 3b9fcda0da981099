/*
 * Runs one XMPP login at a time on the calling thread. OnLogin builds a gloox client with PLAIN
 * authentication, a TLS policy and a BoundedTcpConnection, registers this object for connection,
 * session, message and log callbacks, then loops on recv until the stop is raised, the login
 * deadline passes or recv reports an error. The callbacks run inside recv and share three flags
 * with the loop. m_loggedIn switches the wait to unlimited, m_sessionDone defers session disposal,
 * and m_reported ensures each session posts one logout or login-failed report through m_poster.
 */
#include "ConnectServer.h"

#include "BoundedTcpConnection.h"
#include "ChatServerAddress.h"
#include "EventIds.h"
#include "OpenSslTls.h"
#include "netwatch/WaitableEvent.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gloox/chatstatefilter.h>
#include <gloox/client.h>
#include <gloox/disco.h>
#include <gloox/message.h>
#include <gloox/messageeventfilter.h>
#include <gloox/messagesession.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr const char* kLog = "IM";

// The wait of one receive call in microseconds (gloox's unit): until the
// deadline, or without limit (-1) once there is none.
int ReceiveWaitUs(bool limited, std::chrono::steady_clock::time_point deadline) {
    // Once logged in, -1 makes recv wait for data or the stop with no time limit.
    if (!limited)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already past gives 0, so recv returns at once and the loop then sees the
    // deadline. For example, 2.5 s left gives 2500000, which the connection rounds up to 2500 ms.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace

CConnectServer::CConnectServer(Poster poster) : m_poster(std::move(poster)) {}

CConnectServer::~CConnectServer() = default;

bool CConnectServer::OnLogin(const std::string& user, const std::string& password, const std::string& server,
                             StopFlag stop) {
    TVR_LOG_DEBUG(kLog) << "CConnectServer::OnLogin | begin login im.";
    std::string host;
    int port;
    // Without ":port", port stays -1 and is handed to gloox::Client and BoundedTcpConnection as
    // is. The connection maps a non-positive port to 5222.
    ChatServerAddress::Split(server, host, port);
    const gloox::JID jid(user + "@" + host + "/tvrnet");
    // An invalid address ends the call with false before any client exists, and nothing is posted.
    if (!jid) {
        TVR_LOG_ERR(kLog) << "CConnectServer::OnLogin | not a chat address: " << user << "@" << host;
        return false;
    }
    // The local unique_ptr owns the client. m_client is only an alias for the callbacks, so it
    // must not outlive this call.
    auto client = std::make_unique<gloox::Client>(jid, password, port);
    m_client = client.get();
    // The flags are reset because the same object runs successive sessions and the callbacks read
    // them.
    m_reported = false;
    m_loggedIn = false;
    m_sessionDone = false;

    m_client->setSASLMechanisms(gloox::SaslMechPlain);
    // The password travels in the clear under PLAIN: TLS with a verified
    // certificate is required unless the deployment turns it off for a server
    // without TLS.
    bool tls = Util::Settings::Get("IMTls", "required") != "off";
    // IMTls=off is honoured only for a loopback host; any other host is forced back to TLS.
    if (!tls && !ChatServerAddress::IsLoopback(host)) {
        TVR_LOG_ERR(kLog) << "CConnectServer::OnLogin | IMTls=off is only for a server on this machine; "
                          << host << " keeps TLS required";
        tls = true;
    }
    m_client->setTls(tls ? gloox::TLSRequired : gloox::TLSDisabled);
    // The system bundle plus the optional CaFile go both to the client and to the OpenSSL
    // implementation.
    gloox::StringList cas{"/etc/ssl/certs/ca-certificates.crt"};
    const std::string extraCa = Util::Settings::Get("CaFile");
    if (!extraCa.empty())
        cas.push_back(extraCa);
    m_client->setCACerts(cas);
    if (tls) {
        auto* encryption = new OpenSslTls(m_client, host);  // the client owns it
        encryption->setCACerts(cas);
        m_client->setEncryptionImpl(encryption);
    }
    m_client->setCompression(false);
    // The stop flag and kConnectLimit let the name look-up and the TCP connect return early
    // instead of blocking this thread.
    m_client->setConnectionImpl(new BoundedTcpConnection(m_client, m_client->logInstance(), host, port, stop,
                                                         kConnectLimit));
    m_client->registerConnectionListener(this);
    m_client->registerMessageSessionHandler(this, 0);
    m_client->logInstance().registerLogHandler(gloox::LogLevelWarning, gloox::LogAreaAll, this);
    m_client->disco()->setVersion("glooxclient", "0.9.9.5", "Windows");
    m_client->disco()->setIdentity("tvrclient", "bot");
    m_client->disco()->addFeature(gloox::XMLNS_CHAT_STATES);

    // The deadline is taken before connecting, so connect time counts against the login limit.
    const auto loginDeadline = std::chrono::steady_clock::now() + kLoginLimit;
    // A stop raised before the connect is reported as logout without opening a connection.
    if (stop->isSignalled()) {
        TVR_LOG_DEBUG(kLog) << "CConnectServer::OnLogin | logout before the connect";
        m_reported = true;
        m_poster(E_IMEVENT_PARAM0_LOGOUT, nullptr, nullptr);
    } else if (m_client->connect(false)) {
        TVR_LOG_DEBUG(kLog) << "CConnectServer::OnLogin | connect IM server success!";
        gloox::ConnectionError ce = gloox::ConnNoError;
        // Any recv result other than ConnNoError ends the loop.
        while (ce == gloox::ConnNoError) {
            if (stop->isSignalled()) {
                // Reports onDisconnect(ConnUserDisconnected) from inside the call.
                m_client->disconnect();
                break;
            }
            // The login limit applies only until onConnect has set m_loggedIn.
            if (!m_loggedIn && std::chrono::steady_clock::now() >= loginDeadline) {
                TVR_LOG_ERR(kLog) << "CConnectServer::OnLogin | the chat server did not log us in within "
                                  << kLoginLimit.count() << " s";
                m_reported = true;
                m_poster(E_IMEVENT_PARAM0_LOGIN_FAILED, nullptr, nullptr);
                m_client->disconnect();
                break;
            }
            // Returns on data, on the stop request or at the login limit: an
            // idle session does not wake.
            ce = m_client->recv(ReceiveWaitUs(!m_loggedIn, loginDeadline));
            // The session flagged in handleMessage is disposed here, after recv has returned.
            if (m_sessionDone) {
                DisposeSession();
                m_sessionDone = false;
            }
        }
        TVR_LOG_DEBUG(kLog) << "CConnectServer::OnLogin | Logout IM!";
    } else if (stop->isSignalled()) {
        // The connect was given up at the user's request.
        m_reported = true;
        m_poster(E_IMEVENT_PARAM0_LOGOUT, nullptr, nullptr);
    } else {
        TVR_LOG_ERR(kLog) << "CConnectServer::OnLogin | cannot connect to the chat server " << server;
    }
    // Any session still open is disposed while m_client is valid, because DisposeSession does
    // nothing without it.
    DisposeSession();
    // This is the fallback for paths that posted nothing, such as a failed connect with no stop
    // raised.
    if (!m_reported) {
        m_reported = true;
        m_poster(E_IMEVENT_PARAM0_LOGIN_FAILED, nullptr, nullptr);
    }
    // The alias is cleared before the client is destroyed, so the member never points at a dead
    // client.
    m_client = nullptr;
    client.reset();
    // A session that ran still returns true; its outcome reaches the caller only through the
    // posted reports.
    return true;
}

void CConnectServer::onConnect() {
    TVR_LOG_DEBUG(kLog) << "CConnectServer::onConnect | Login IM success.";
    // Setting this lifts the login deadline and makes later disconnects report as a lost session
    // rather than a failed login.
    m_loggedIn = true;
    m_poster(E_IMEVENT_PARAM0_LOGIN_SUCCEED, nullptr, nullptr);
}

void CConnectServer::onDisconnect(gloox::ConnectionError e) {
    TVR_LOG_DEBUG(kLog) << "CConnectServer::onDisconnect | on disconnect IM.";
    // The session is disposed first, so even a disconnect that is already reported leaves no
    // session behind.
    DisposeSession();
    // OnLogin may already have posted for this session (stop, timeout); a second report is
    // suppressed.
    if (m_reported)
        return;
    m_reported = true;
    if (e == gloox::ConnUserDisconnected) {
        // Our own disconnect: the user signed out or the client ends.
        TVR_LOG_INFO(kLog) << "CConnectServer::onDisconnect | Logout IM.";
        m_poster(E_IMEVENT_PARAM0_LOGOUT, nullptr, nullptr);
    } else if (m_loggedIn) {
        // The session was up and the server ended it: announced as its shut-down
        // (a server's restart, a development platform ended with the client),
        // or the connection broke. Chat is offline either way.
        if (e == gloox::ConnStreamError && m_client && m_client->streamError() == gloox::StreamErrorSystemShutdown)
            TVR_LOG_INFO(kLog) << "CConnectServer::onDisconnect | the chat server shut down; chat is offline.";
        else
            TVR_LOG_WARN(kLog) << "CConnectServer::onDisconnect | the connection to the chat server was lost, reason "
                               << static_cast<int>(e) << "; chat is offline.";
        m_poster(E_IMEVENT_PARAM0_LOGIN_FAILED, nullptr, nullptr);
    } else {
        TVR_LOG_ERR(kLog) << "CConnectServer::onDisconnect | Login IM Failed. reason " << static_cast<int>(e)
                          << (e == gloox::ConnAuthenticationFailed ? " (authentication failed)" : "");
        m_poster(E_IMEVENT_PARAM0_LOGIN_FAILED, nullptr, nullptr);
    }
}

// Any status other than CertOk is logged and refused by returning false.
bool CConnectServer::onTLSConnect(const gloox::CertInfo& info) {
    if (info.status == gloox::CertOk)
        return true;
    TVR_LOG_ERR(kLog) << "CConnectServer::onTLSConnect | certificate refused, status " << info.status
                      << ", issuer " << info.issuer << ", server " << info.server;
    return false;
}

void CConnectServer::handleMessageSession(gloox::MessageSession* session) {
    if (!session)
        return;
    // Only one message session is kept; a new one replaces and disposes the previous one with its
    // filters.
    DisposeSession();
    m_session = session;
    m_session->registerMessageHandler(this);
    // Both filters are heap objects owned here; DisposeSession detaches and deletes them.
    m_eventFilter = new gloox::MessageEventFilter(m_session);
    m_eventFilter->registerMessageEventHandler(this);
    m_stateFilter = new gloox::ChatStateFilter(m_session);
    m_stateFilter->registerChatStateHandler(this);
}

void CConnectServer::handleMessage(const gloox::Message& msg, gloox::MessageSession* session) {
    if (!session)
        return;
    const std::string body = msg.body();
    // Chat-state notifications and receipts carry no text: they are not messages.
    if (body.empty())
        return;
    // The strings go to the poster on the heap; they are deleted here only when the poster refuses
    // them.
    auto* sender = new std::wstring(Util::StringEncoding::utf8ToUnicode(msg.from().bare().c_str()));
    auto* text = new std::wstring(Util::StringEncoding::utf8ToUnicode(body.c_str()));
    if (!m_poster(E_IMEVENT_PARAM0_MESSAGE, sender, text)) {
        delete sender;
        delete text;
    }
    // Every received message ends its session; the session object is in the
    // middle of this call, so it goes once the receive call has returned.
    if (session == m_session)
        m_sessionDone = true;
}

void CConnectServer::DisposeSession() {
    // Without a client the session pointer is left as is, because the client that owns it is gone
    // or not yet made.
    if (!m_session || !m_client)
        return;
    if (m_eventFilter) {
        m_session->removeMessageFilter(m_eventFilter);
        delete m_eventFilter;
        m_eventFilter = nullptr;
    }
    if (m_stateFilter) {
        m_session->removeMessageFilter(m_stateFilter);
        delete m_stateFilter;
        m_stateFilter = nullptr;
    }
    // The session is handed back to the client that owns it, and only then is the pointer cleared.
    m_client->disposeMessageSession(m_session);
    m_session = nullptr;
}

void CConnectServer::handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) {
    // Stream traffic is never logged: it carries the credentials.
    if (area == gloox::LogAreaXmlIncoming || area == gloox::LogAreaXmlOutgoing)
        return;
    // Only warnings and above reach here, the level registered in OnLogin.
    TVR_LOG_WARN(kLog) << "CConnectServer::handleLog | " << message;
}

// These handlers do nothing; they exist so the event and chat-state filters have a handler to
// call.
void CConnectServer::handleMessageEvent(const gloox::JID&, gloox::MessageEventType) {}
void CConnectServer::handleChatState(const gloox::JID&, gloox::ChatStateType) {}
