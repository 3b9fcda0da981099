#pragma once
// CConnectServer: the owner of one XMPP session at a time.
//
// Threads: OnLogin runs the session on the session thread, and every gloox
// callback runs there too, from inside the receive call. Each session has its
// own stop request, made and handed over before its thread starts, so a logout
// that comes at once is not lost; it may be raised from any thread. The session
// thread sleeps on its socket and the stop request's descriptor together (until
// the login limit while not yet logged in, without limit after), wakes as soon
// as either is ready and ends the session itself, so gloox is only ever used by
// one thread.
#include <gloox/chatstatehandler.h>
#include <gloox/connectionlistener.h>
#include <gloox/loghandler.h>
#include <gloox/messageeventhandler.h>
#include <gloox/messagehandler.h>
#include <gloox/messagesessionhandler.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>

namespace gloox {
class Client;
class MessageSession;
class MessageEventFilter;
class ChatStateFilter;
}  // namespace gloox

namespace Util {
class WaitableEvent;
}

class CConnectServer : public gloox::ConnectionListener,
                       public gloox::MessageSessionHandler,
                       public gloox::MessageHandler,
                       public gloox::LogHandler,
                       public gloox::MessageEventHandler,
                       public gloox::ChatStateHandler {
public:
    // Posts one chat report (sub-code, param1, param2); returns false when the
    // report was not taken (the caller keeps param1 and param2).
    using Poster = std::function<bool(int subCode, void* param1, void* param2)>;

    explicit CConnectServer(Poster poster);
    ~CConnectServer() override;

    // The session's stop request: raised (signalled) from any thread, its
    // descriptor readable from then on.
    using StopFlag = std::shared_ptr<const Util::WaitableEvent>;

    // Runs one session to its end: connects user@server/tvrnet ("server" may carry
    // ":port"), receives until the session ends or stop is raised (the user's
    // request, reported as 211). The TCP connect gives up after kConnectLimit and
    // a session not logged in after kLoginLimit ends. Returns false when the
    // client could not be made. Every session that does not end at the user's
    // request reports 213, also one whose connection never opened.
    bool OnLogin(const std::string& user, const std::string& password, const std::string& server, StopFlag stop);

    static constexpr std::chrono::seconds kConnectLimit{10};
    static constexpr std::chrono::seconds kLoginLimit{30};

    // gloox callbacks (session thread).
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo& info) override;
    void handleMessageSession(gloox::MessageSession* session) override;
    void handleMessage(const gloox::Message& msg, gloox::MessageSession* session) override;
    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) override;
    void handleMessageEvent(const gloox::JID& from, gloox::MessageEventType event) override;
    void handleChatState(const gloox::JID& from, gloox::ChatStateType state) override;

private:
    void DisposeSession();

    Poster m_poster;
    gloox::Client* m_client = nullptr;              // exists only while OnLogin runs
    gloox::MessageSession* m_session = nullptr;     // owned by the client
    gloox::MessageEventFilter* m_eventFilter = nullptr;
    gloox::ChatStateFilter* m_stateFilter = nullptr;
    bool m_sessionDone = false;     // a received message ends its session after the receive call
    bool m_reported = false;        // 211 or 213 posted for the running session
    bool m_loggedIn = false;        // onConnect came for the running session
};
