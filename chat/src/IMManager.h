#pragma once
// CIMManager: the chat plug-in's one instance, offered as "IMManager".
//
// Threads: every operation runs on the user-interface thread; the session runs on
// m_thread. The two share only the session's stop request and the message queue,
// whose push is thread-safe; the connection object is used by the session thread
// alone while it runs. Waiting for the session thread is short: raising the stop
// wakes it from its receive or connect wait at once.
#include "IIMManager.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <thread>

namespace Util {
class WaitableEvent;
}
namespace IAPP_interface {
class IAppCore;
}
class CConnectServer;
class CIMEventHandler;

class CIMManager : public IIMManager {
public:
    static CIMManager& Instance();

    int Startup(IAPP_interface::IAppCore* core);
    int Shutdown();

    bool IMSDK_Login(const wchar_t* user, const wchar_t* password, const wchar_t* server, int reserved) override;
    void IMSDK_Logout() override;

private:
    CIMManager();
    ~CIMManager();
    void RegAppInterface();
    // Ends the running session, if any, and waits for its thread.
    void EndSession();
    bool Post(int subCode, void* param1, void* param2);

    IAPP_interface::IAppCore* m_core = nullptr;
    IIMManager* m_interface = this;
    void* m_handle = nullptr;
    boost::shared_ptr<CIMEventHandler> m_eventHandler;
    std::unique_ptr<CConnectServer> m_connect;  // made by the first login, kept for later ones
    std::string m_user;
    std::string m_password;
    std::string m_server;
    std::shared_ptr<Util::WaitableEvent> m_stop;  // the running session's stop request, set up before its thread
    std::thread m_thread;  // the session thread, joined before the next session or at shut-down
};
