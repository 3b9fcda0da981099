/*
 * Takes the application's login, logout, cancel and exit calls, stores the credentials and login
 * type, and passes each request to the network controller as an event. At construction it binds
 * the login object's four result delegates to a NetworkRespHandler. Startup starts the controller,
 * then the handler, then the login, and finally attaches the core's network pump; Shutdown undoes
 * these steps in reverse order. When a pump is attached, new work wakes it at once and each
 * CallUpdate step re-arms it for the machine set's next deadline. Without a pump, the machine set
 * advances only when CallUpdate is called.
 */
#include "CTvrNetwork.h"

#include "CTvrLogin.h"
#include "IAppCore.h"
#include "IIMManager.h"
#include "INetworkPump.h"
#include "NetworkController.h"
#include "NetworkRespHandler.h"

#include "comm/TextConvert.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <boost/make_shared.hpp>

#include <cstdlib>

namespace network {
namespace {

constexpr const char* kLog = "NetworkLog";

// Null becomes an empty string.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// The log file path (system code page) as a wide text; empty for null or empty.
std::wstring WidePath(const char* path) {
    wchar_t* wide = nullptr;
    // The buffer filled by lo_C2W is released with free whether or not it is used. A conversion
    // that returns a length of 0 or less gives an empty path.
    const int length = path && *path ? lo_C2W(&wide, path) : 0;
    std::wstring out = wide && length > 0 ? std::wstring(wide) : std::wstring();
    std::free(wide);
    return out;
}

// The pump's type information lives in the main core, which this plug-in does
// not link; the sanitizer build's dynamic-type check would need it.
__attribute__((no_sanitize("vptr"))) void WakeNow(IAPP_interface::INetworkPump* pump) { pump->WakeNow(); }
__attribute__((no_sanitize("vptr"))) void WakeAfter(IAPP_interface::INetworkPump* pump, int64_t ms) {
    pump->WakeAfter(ms);
}

}  // namespace

// Passes an empty login pointer and a default clock, so the other constructor creates a CTvrLogin.
CTvrNetwork::CTvrNetwork(const char* logFilePath)
    : CTvrNetwork(logFilePath, boost::shared_ptr<ITvrLogin>(), Util::MachineSet::Clock()) {}

CTvrNetwork::CTvrNetwork(const char* logFilePath, boost::shared_ptr<ITvrLogin> login, Util::MachineSet::Clock clock) {
    // Logging is set up first so that everything constructed afterwards can log.
    Util::Log::initialize(0x88, Util::Log::Warning, "Tolvaren", WidePath(logFilePath), nullptr);
    m_controller = boost::make_shared<NetworkController>(std::move(clock));
    m_login = login ? std::move(login) : boost::shared_ptr<ITvrLogin>(boost::make_shared<CTvrLogin>());
    m_respHandler = boost::make_shared<NetworkRespHandler>(this);
    // Binding comes last because it needs both m_login and m_respHandler.
    bindLoginResults();
}

CTvrNetwork::~CTvrNetwork() {
    // Shutdown runs first so the engine has stopped before the result delegates are unbound and
    // the members are released.
    Shutdown();
    unbindLoginResults();
    m_respHandler.reset();
    m_controller.reset();
    m_login.reset();
}

void CTvrNetwork::bindLoginResults() {
    m_login->OnVerifyTokenResult += Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onVerifyTokenResult);
    m_login->OnGetTokenResult += Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onGetTokenResult);
    m_login->OnGetMyInfoResult += Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onGetMyInfoResult);
    m_login->OnLogoutResult += Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onLogoutResult);
}

void CTvrNetwork::unbindLoginResults() {
    if (!m_login || !m_respHandler)
        return;
    m_login->OnVerifyTokenResult -= Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onVerifyTokenResult);
    m_login->OnGetTokenResult -= Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onGetTokenResult);
    m_login->OnGetMyInfoResult -= Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onGetMyInfoResult);
    m_login->OnLogoutResult -= Util::MakeDelegate(m_respHandler, &NetworkRespHandler::onLogoutResult);
}

// A second call returns 0 and does nothing. The pump is attached last, so its first wake finds the
// controller, handler and login already started.
int CTvrNetwork::Startup() {
    if (m_started)
        return 0;
    TVR_LOG_DEBUG(kLog) << "Enter CTvrNetwork::Startup";
    m_controller->startup();
    m_respHandler->initialize();
    m_login->initialize();
    m_started = true;
    attachPump();
    TVR_LOG_DEBUG(kLog) << "Exit CTvrNetwork::Startup";
    return 0;
}

int CTvrNetwork::Shutdown() {
    if (!m_started)
        return 0;
    TVR_LOG_DEBUG(kLog) << "Enter CTvrNetwork::Shutdown";
    // The pump is detached first, so nothing wakes it while the rest is torn down.
    detachPump();
    m_login->unInitialize();
    m_respHandler->unInitialize();
    m_controller->shutdown();
    m_started = false;
    TVR_LOG_DEBUG(kLog) << "Exit CTvrNetwork::Shutdown";
    return 0;
}

// Runs one processing step of the machine set and then re-arms the pump for whatever is due next.
// The result is always 0.
int CTvrNetwork::CallUpdate() {
    if (!m_controller) {
        TVR_LOG_ERR(kLog) << "CTvrNetwork::CallUpdate| Network controller is null!";
        return 0;
    }
    if (const auto& set = m_controller->machineSet())
        set->process();
    askForNextStep();
    return 0;
}

void CTvrNetwork::attachPump() {
    void* pump = nullptr;
    const auto& set = m_controller->machineSet();
    // If the core, the machine set or the pump interface is missing, nothing wakes automatically.
    if (!m_core || !set || m_core->QueryInterface(L"core_networkpump", &pump) != 0 || !pump) {
        TVR_LOG_DEBUG(kLog) << "CTvrNetwork::attachPump | no \"core_networkpump\"; stepped by its callers only";
        return;
    }
    m_pump = static_cast<IAPP_interface::INetworkPump*>(pump);
    IAPP_interface::INetworkPump* target = m_pump;
    // The lambda copies the raw pump pointer rather than capturing this.
    set->setWorkListener([target] { WakeNow(target); });
    // The first step takes what was queued before and starts the start state's time-out.
    WakeNow(m_pump);
}

void CTvrNetwork::detachPump() {
    if (!m_pump)
        return;
    // Once this returns no enqueueing thread reaches the pump any more.
    if (const auto& set = m_controller->machineSet())
        set->setWorkListener(nullptr);
    // This is the same -1 that askForNextStep passes when nothing is due.
    WakeAfter(m_pump, -1);
    m_pump = nullptr;
}

void CTvrNetwork::askForNextStep() {
    const auto& set = m_controller->machineSet();
    if (!m_pump || !set)
        return;
    const std::optional<uint64_t> due = set->nextDeadline();
    if (!due) {
        WakeAfter(m_pump, -1);
        return;
    }
    const uint64_t now = set->now();
    // For example, due 1500 and now 1200 gives a wake after 300; due 1000 and now 1200 gives 0.
    // Comparing first avoids unsigned wrap-around.
    WakeAfter(m_pump, *due > now ? static_cast<int64_t>(*due - now) : 0);
}

// Stores the credentials and clears the sid. An empty account or password returns -1 and posts no
// event.
int CTvrNetwork::Login(const char* account, const char* password, void* /*reserved*/) {
    m_account = Text(account);
    m_password = Text(password);
    m_sid.clear();
    if (m_account.empty() || m_password.empty()) {
        TVR_LOG_ERR(kLog) << "CTvrNetwork::Login | Login failed, username null or password null";
        return -1;
    }
    TVR_LOG_DEBUG(kLog) << "CTvrNetwork::Login | Account: " << m_account;
    m_loginType = LOGIN_TYPE_PASSWORD;
    m_controller->OnLoginApp();
    return 0;
}

int CTvrNetwork::LoginByCode(const char* account, const char* password, const char* code, const char* sid,
                             void* /*reserved*/) {
    m_account = Text(account);
    m_password = Text(password);
    m_code = Text(code);
    m_sid = Text(sid);
    // Only a null code is rejected: an empty but non-null code passes.
    if (!code || m_account.empty() || m_password.empty()) {
        TVR_LOG_ERR(kLog) << "CTvrNetwork::LoginByCode | Login failed, code is null, username null or password null";
        return -1;
    }
    // The captcha session id is a session secret: it stays out of the log.
    TVR_LOG_DEBUG(kLog) << "CTvrNetwork::LoginByCode | Account: " << m_account;
    m_loginType = LOGIN_TYPE_CODE;
    m_controller->OnLoginApp();
    return 0;
}

// The token parts are stored even when empty. The only check is that a login object exists.
int CTvrNetwork::LoginByToken(const char* tkinf, const char* tkrsig, const char* tkmsig, void* /*reserved*/) {
    m_tkinf = Text(tkinf);
    m_tkrsig = Text(tkrsig);
    m_tkmsig = Text(tkmsig);
    if (!m_login) {
        TVR_LOG_ERR(kLog) << "CTvrNetwork::LoginByToken | m_TvrLoginPtr is null.";
        return -1;
    }
    TVR_LOG_DEBUG(kLog) << "CTvrNetwork::LoginByToken | token login";
    m_loginType = LOGIN_TYPE_TOKEN;
    m_controller->OnLoginApp();
    return 0;
}

int CTvrNetwork::CancelLogin() {
    if (m_controller)
        m_controller->OnCancelLoginApp();
    return 0;
}

int CTvrNetwork::Logout() {
    if (!m_controller) {
        TVR_LOG_ERR(kLog) << "CTvrNetwork::Logout| Network controller is null!";
        return 0;
    }
    m_controller->OnLogoutApp();
    return 0;
}

// Requires the core's IMManager, a nonempty name and user id, and a configured IMServerHost.
// Returns 0 only when IMSDK_Login returns true.
int CTvrNetwork::LoginIM(const std::wstring& userName, const std::wstring& userid, void* /*reserved*/) {
    if (!m_core)
        return -1;
    void* found = nullptr;
    if (m_core->QueryInterface(L"IMManager", &found) != 0 || !found)
        return -1;
    const std::wstring host = Util::Settings::GetW("IMServerHost");
    if (userName.empty() || userid.empty() || host.empty()) {
        TVR_LOG_ERR(kLog) << "CTvrNetwork::LoginIM | wstrUserName or userid or IM IP is null.";
        return -1;
    }
    return static_cast<IIMManager*>(found)->IMSDK_Login(userName.c_str(), userid.c_str(), host.c_str(), 1) ? 0 : -1;
}

// Always returns 0. Without the manager, the call does nothing.
int CTvrNetwork::LogoutIM() {
    void* found = nullptr;
    if (m_core && m_core->QueryInterface(L"IMManager", &found) == 0 && found)
        static_cast<IIMManager*>(found)->IMSDK_Logout();
    return 0;
}

void CTvrNetwork::Exit() {
    if (m_controller)
        m_controller->OnExitApp();
}

const char* CTvrNetwork::GetUserid() {
    if (!m_login)
        return nullptr;
    // A copy owned here, on the user-interface thread: the engine thread that
    // changes the login object's user id can never free what was handed out.
    std::string now = m_login->getUserid();
    // The stored copy is replaced only when the user id changes, so a pointer handed out earlier
    // stays valid until then.
    if (now != m_useridHandedOut)
        m_useridHandedOut = std::move(now);
    return m_useridHandedOut.c_str();
}

void CTvrNetwork::GetToken(std::string* tkinf, std::string* tkrsig, std::string* tkmsig) {
    // Does nothing without a login object; the out strings are then left untouched.
    if (m_login)
        m_login->getToken(tkinf, tkrsig, tkmsig);
}

}  // namespace network
