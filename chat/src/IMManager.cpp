#include "IMManager.h"

#include "ConnectServer.h"
#include "IAppCore.h"
#include "IEvent.h"
#include "IMEventHandler.h"
#include "IMsgQueue.h"
#include "netwatch/WaitableEvent.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/Thread.h"

#include <system_error>

namespace {
constexpr const char* kLog = "IM";
}

CIMManager& CIMManager::Instance() {
    static CIMManager instance;
    return instance;
}

CIMManager::CIMManager() = default;

CIMManager::~CIMManager() {
    // A session still running when the library goes is ended first: its thread
    // uses the connection object.
    EndSession();
}

int CIMManager::Startup(IAPP_interface::IAppCore* core) {
    m_core = core;
    m_eventHandler.reset(new CIMEventHandler);
    void* events = nullptr;
    if (m_core && m_core->QueryInterface(L"core_eventmagr", &events) == 0 && events)
        static_cast<IAPP_interface::IEvent*>(events)->RegisterHandler(3, m_eventHandler.get());
    RegAppInterface();
    return 0;
}

void CIMManager::RegAppInterface() {
    if (m_handle)
        return;
    if (m_core)
        m_handle = m_core->RegisterInterface(L"IMManager", static_cast<void*>(m_interface));
    if (!m_handle)
        TVR_LOG_ERR(kLog) << "CIMManager::RegAppInterface | Create interface failed.";
}

int CIMManager::Shutdown() {
    EndSession();
    m_connect.reset();
    if (m_core && m_handle) {
        m_core->UnregisterInterface(m_handle);
        m_handle = nullptr;
    }
    void* events = nullptr;
    if (m_eventHandler && m_core && m_core->QueryInterface(L"core_eventmagr", &events) == 0 && events)
        static_cast<IAPP_interface::IEvent*>(events)->UnregisterHandler(m_eventHandler.get());
    m_eventHandler.reset();
    m_core = nullptr;
    return 0;
}

bool CIMManager::IMSDK_Login(const wchar_t* user, const wchar_t* password, const wchar_t* server, int) {
    TVR_LOG_DEBUG(kLog) << "CIMManager::IMSDK_Login | login im.";
    if (!user || !*user || !server || !*server) {
        TVR_LOG_ERR(kLog) << "CIMManager::IMSDK_Login | no user or no chat server.";
        return false;
    }
    // One session at a time: a running one ends before the next begins, so two
    // sessions never share the connection object.
    EndSession();
    if (!m_connect)
        m_connect = std::make_unique<CConnectServer>(
            [this](int subCode, void* p1, void* p2) { return Post(subCode, p1, p2); });
    m_user = Util::StringEncoding::unicodeToUtf8(user);
    m_password = Util::StringEncoding::unicodeToUtf8(password);
    m_server = Util::StringEncoding::unicodeToUtf8(server);
    // The session's own stop request exists before its thread does: a logout issued
    // at once reaches this session and no other.
    // Not make_shared: Qt WebEngine's library, loaded in the same process,
    // exports that control block's vtable without type information, and the
    // dynamic linker binds ours to it (the sanitizer build's vptr check then
    // stops the client at the first chat login).
    std::shared_ptr<Util::WaitableEvent> stop(new Util::WaitableEvent);
    m_stop = stop;
    try {
        m_thread = Util::startThread([this, stop] {
            TVR_LOG_DEBUG(kLog) << "CIMManager::OnConnectThread |  thread login im.";
            if (!m_connect->OnLogin(m_user, m_password, m_server, stop))
                Post(E_IMEVENT_PARAM0_LOGIN_FAILED, nullptr, nullptr);
        }, "ChatSession");
    } catch (const std::system_error& e) {
        TVR_LOG_ERR(kLog) << "CIMManager::IMSDK_Login | cannot start the session thread: " << e.what();
        return false;
    }
    return true;
}

void CIMManager::IMSDK_Logout() {
    TVR_LOG_DEBUG(kLog) << "CIMManager::IMSDK_Logout | logout im.";
    if (m_stop)
        m_stop->signal();
}

void CIMManager::EndSession() {
    if (m_stop)
        m_stop->signal();
    if (m_thread.joinable())
        m_thread.join();
    m_stop.reset();
}

bool CIMManager::Post(int subCode, void* param1, void* param2) {
    void* queue = nullptr;
    if (!m_core || m_core->QueryInterface(L"core_msgqueue", &queue) != 0 || !queue)
        return false;
    return static_cast<IAPP_msgqueue::IMsgQueue*>(queue)->Push(
               E_EVENT_HCODE_IM, reinterpret_cast<void*>(static_cast<intptr_t>(subCode)), param1, param2, nullptr,
               nullptr, nullptr, 5) != 0;
}
