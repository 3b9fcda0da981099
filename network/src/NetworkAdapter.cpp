/*
 * Creates the network service through the factory and links it to the rest of the client in both
 * directions. start binds the service's seven notifications, registers it as "core_network", joins
 * "core_msgqueue" as a message callback and only then calls Startup. stop undoes the same steps
 * and releases the service; the destructor calls stop, so a second stop finds m_network null and
 * returns. Each notification handler becomes one or two queue messages through post, and each
 * message the queue dispatches comes back through OnMsg, where the request core may claim it
 * before it is sent on as an event.
 */
#include "NetworkAdapter.h"

#include "CTvrNetwork.h"
#include "EventIds.h"
#include "IAppCore.h"
#include "ITvrReqCore.h"

#include "comm/TextConvert.h"
#include "util/FilePath.h"
#include "util/Log.h"

#include <cstdlib>

namespace network {
namespace {

constexpr const char* kLog = "NetworkLog";
// The level range of each posted message: four for every notification except the exit, which alone
// is posted with five.
constexpr uint32_t kLevelsToFour = 4;
constexpr uint32_t kLevelsToFive = 5;

// Converts through lo_W2C and releases its buffer with free; a null buffer or a length of zero or
// less gives an empty string, which logFilePath takes as failure.
std::string SystemCodePage(const std::wstring& text) {
    char* out = nullptr;
    const int length = lo_W2C(&out, text.c_str());
    std::string result = out && length > 0 ? std::string(out) : std::string();
    std::free(out);
    return result;
}

}  // namespace

std::string NetworkAdapter::logFilePath() {
    const std::string folder = SystemCodePage(Util::FilePathUtil::GetAppDataLogPath());
    const std::string stem = SystemCodePage(Util::FilePathUtil::GetAppLogFileName());
    if (folder.empty() || stem.empty())
        return std::string();
    // No separator is inserted here, so the folder text must already end with one; "(network).log"
    // is appended straight to the stem.
    return folder + stem + "(network).log";
}

NetworkAdapter::NetworkAdapter(IAPP_interface::IAppCore* core)
    : m_network(IAPP_interface::NetworkFactory::createNetwork(logFilePath().c_str())), m_core(core) {
    // The factory hands back the contract type; the cast limits the core hand-over to the
    // CTvrNetwork implementation and skips it for any other.
    if (auto* impl = dynamic_cast<CTvrNetwork*>(m_network.get()))
        impl->setAppCore(core);
}

NetworkAdapter::~NetworkAdapter() { stop(); }

void NetworkAdapter::bind() {
    m_network->OnNotifyNetworkLogout += Util::MakeDelegate(this, &NetworkAdapter::onLogout);
    m_network->OnNotifyNetworkLoginStart += Util::MakeDelegate(this, &NetworkAdapter::onLoginStart);
    m_network->OnNotifyNetworkLoginSucceed += Util::MakeDelegate(this, &NetworkAdapter::onLoginSucceed);
    m_network->OnNotifyNetworkLoginFailed += Util::MakeDelegate(this, &NetworkAdapter::onLoginFailed);
    m_network->OnNotifyNetworkBroken += Util::MakeDelegate(this, &NetworkAdapter::onBroken);
    m_network->OnNotifyNetworkExiting += Util::MakeDelegate(this, &NetworkAdapter::onExiting);
    m_network->OnNotifyNetworkExited += Util::MakeDelegate(this, &NetworkAdapter::onExited);
}

// Each removal builds the same delegate that bind built, so this list must mirror bind one for one
// or a handler stays attached.
void NetworkAdapter::unbind() {
    m_network->OnNotifyNetworkLogout -= Util::MakeDelegate(this, &NetworkAdapter::onLogout);
    m_network->OnNotifyNetworkLoginStart -= Util::MakeDelegate(this, &NetworkAdapter::onLoginStart);
    m_network->OnNotifyNetworkLoginSucceed -= Util::MakeDelegate(this, &NetworkAdapter::onLoginSucceed);
    m_network->OnNotifyNetworkLoginFailed -= Util::MakeDelegate(this, &NetworkAdapter::onLoginFailed);
    m_network->OnNotifyNetworkBroken -= Util::MakeDelegate(this, &NetworkAdapter::onBroken);
    m_network->OnNotifyNetworkExiting -= Util::MakeDelegate(this, &NetworkAdapter::onExiting);
    m_network->OnNotifyNetworkExited -= Util::MakeDelegate(this, &NetworkAdapter::onExited);
}

void NetworkAdapter::start() {
    if (!m_network)
        return;
    // Binding and joining the queue come before Startup, so anything the service notifies from
    // then on has a handler and a queue to post into; a failed registration is only logged.
    bind();
    m_handle = m_core->RegisterInterface(L"core_network", static_cast<IAPP_interface::INetwork*>(m_network.get()));
    if (!m_handle)
        TVR_LOG_ERR(kLog) << "NetworkAdapter::start | \"core_network\" could not be registered";
    void* queue = nullptr;
    // A status of 0 with a non-null pointer counts as found; without the queue every post returns
    // silently.
    if (m_core->QueryInterface(L"core_msgqueue", &queue) == 0 && queue) {
        m_queue.SetMsgQueuePtr(static_cast<IAPP_msgqueue::IMsgQueue*>(queue));
        m_queue.Query()->AddCallBack(this);
    } else {
        TVR_LOG_ERR(kLog) << "NetworkAdapter::start | no \"core_msgqueue\": no message reaches the plug-ins";
    }
    m_network->Startup();
}

void NetworkAdapter::stop() {
    if (!m_network)
        return;
    // Unbinding first means notifications fired during Shutdown reach no handler here and post
    // nothing.
    unbind();
    if (IAPP_msgqueue::IMsgQueue* queue = m_queue.Query())
        queue->RemoveCallBack(this);
    m_queue.SetMsgQueuePtr(nullptr);
    if (m_handle) {
        m_core->UnregisterInterface(m_handle);
        m_handle = nullptr;
    }
    m_network->Shutdown();
    m_network.reset();
}

void NetworkAdapter::OnMsg(const IAPP_msgqueue::TMSGDATA* msg) {
    if (!msg)
        return;
    // The request core is looked up lazily, on the first message and again on each later one until
    // it is found.
    if (!m_reqCore) {
        void* found = nullptr;
        if (m_core->QueryInterface(L"tvr_reqcore", &found) == 0 && found)
            m_reqCore = static_cast<ITvrReqCore*>(found);
    }
    // The request core and SendEvent see a local copy; a message the request core reports as
    // handled is not sent on as an event.
    const IAPP_msgqueue::TMSGDATA copy = *msg;
    if (m_reqCore && m_reqCore->HandleMessage(&copy))
        return;
    m_core->SendEvent(copy.hcode, reinterpret_cast<intptr_t>(copy.param0), reinterpret_cast<intptr_t>(copy.param1),
                      reinterpret_cast<intptr_t>(copy.param2), reinterpret_cast<intptr_t>(copy.param3),
                      copy.levelRange);
}

void NetworkAdapter::post(uint32_t hcode, uintptr_t param0, uintptr_t param1, uintptr_t param2, uint32_t levelRange) {
    IAPP_msgqueue::IMsgQueue* queue = m_queue.Query();
    if (!queue)
        return;
    // Only three parameters are carried and the other three slots are null; a refused push is
    // logged and dropped.
    if (!queue->Push(hcode, reinterpret_cast<void*>(param0), reinterpret_cast<void*>(param1),
                     reinterpret_cast<void*>(param2), nullptr, nullptr, nullptr, levelRange))
        TVR_LOG_WARN(kLog) << "NetworkAdapter::post | message " << hcode << " refused by the queue";
}

int NetworkAdapter::onLogout(void*) {
    // What is still queued reaches the plug-ins before they hear of the logout.
    if (IAPP_msgqueue::IMsgQueue* queue = m_queue.Query())
        queue->RemoveAll(true);
    post(E_EVENT_HCODE_LOGOUT, 0, 0, 0, kLevelsToFour);
    post(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_FAILED, 0, 0, kLevelsToFour);
    return 0;
}

int NetworkAdapter::onLoginStart(void*) {
    post(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_START, 0, 0, kLevelsToFour);
    return 0;
}

int NetworkAdapter::onLoginSucceed(void*) {
    post(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_SUCCEED, 0, 0, kLevelsToFour);
    return 0;
}

int NetworkAdapter::onLoginFailed(void* codeWord, std::string /*text*/) {
    const uintptr_t word = reinterpret_cast<uintptr_t>(codeWord);
    // The word holds errCode high and subErrCode low, so param1 gets the sub-code and param2 the
    // code: errCode 3 with subErrCode 1115 is word 0x0003045B, giving param1 1115 and param2 3.
    post(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_FAILED, word & 0xFFFFu, (word >> 16) & 0xFFFFu, kLevelsToFour);
    return 0;
}

int NetworkAdapter::onBroken(void*) {
    post(E_EVENT_HCODE_SYSTEM, E_SYSEVENT_PARAM0_NETLOST, 0, 0, kLevelsToFour);
    return 0;
}

int NetworkAdapter::onExiting(void*) {
    post(E_EVENT_HCODE_PRE_EXIT, 0, 0, 0, kLevelsToFour);
    return 0;
}

int NetworkAdapter::onExited(void*) {
    post(E_EVENT_HCODE_EXITAPP, 0, 0, 0, kLevelsToFive);
    if (IAPP_msgqueue::IMsgQueue* queue = m_queue.Query())
        queue->Stop();
    return 0;
}

}  // namespace network
