/*
 * Handles the tray's events: network loss, the own user's info, pushed messages and logout.
 * OnEvent may run on any thread. It only picks what it needs from the event's parameters and
 * queues the work on m_uiContext. The queued work then changes the icon state, the reminder window
 * and the message store on the user-interface thread. Shutdown must come before the object goes,
 * so that no queued work outlives it.
 */
#include "TrayIconCore.h"

#include "EventIds.h"
#include "IEvent.h"
#include "ITrayIcon.h"
#include "ITvrMainWnd.h"
#include "ITvrReqCore.h"
#include "PushedMessage.h"
#include "RemindWnd.h"
#include "TrayUserFolder.h"
#include "UiThread.h"
#include "host/TVRActionReport.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

namespace {

constexpr const char* kLog = "TRAYMANAGER";
constexpr int kTrayHandlerLevel = 4;

// Null when there is no core, the query fails or it yields null. The cast assumes the service was
// registered as a T.
template <class T>
T* Service(IAPP_interface::IAppCore* core, const wchar_t* name) {
    void* service = nullptr;
    if (!core || core->QueryInterface(name, &service) != 0 || !service) return nullptr;
    return static_cast<T*>(service);
}

}  // namespace

CTrayIconCore::CTrayIconCore(IAPP_interface::IAppCore* core) : m_core(core), m_uiContext(std::make_unique<QObject>()) {}

CTrayIconCore::~CTrayIconCore() = default;

bool CTrayIconCore::Register() {
    auto* events = Service<IAPP_interface::IEvent>(m_core, L"core_eventmagr");
    // True only when the event manager exists and its registration returns 0. Shutdown unregisters
    // only in that case.
    m_registered = events && events->RegisterHandler(kTrayHandlerLevel, this) == 0;
    return m_registered;
}

void CTrayIconCore::Shutdown() {
    // No event reaches the handler once it is unregistered; then the work still
    // queued from other threads is dropped with its context.
    if (m_registered) {
        if (auto* events = Service<IAPP_interface::IEvent>(m_core, L"core_eventmagr")) events->UnregisterHandler(this);
        m_registered = false;
    }
    // After this, RunOnUiThread gets a null context and drops any event that still arrives.
    m_uiContext.reset();
    if (m_remind) {
        if (m_remind->GetHWND()) DuiLib::DestroyWindow(m_remind->GetHWND());
        m_remind.reset();
    }
}

// Returns 0 for every event, handled or not.
int CTrayIconCore::OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t) {
    // Any thread: only RunOnUiThread's work touches the windows and the state.
    switch (hcode) {
    case E_EVENT_HCODE_LOGOUT:
        TvrTray::RunOnUiThread(m_uiContext.get(), [this] {
            if (m_remind) m_remind->Hide();
        });
        break;
    case E_EVENT_HCODE_SYSTEM:
        if (param0 == E_SYSEVENT_PARAM0_NETLOST) TvrTray::RunOnUiThread(m_uiContext.get(), [this] { OnNetworkLost(); });
        break;
    case E_EVENT_HCODE_IM:
        if (param0 == E_IMEVENT_PARAM0_MESSAGE) {
            // The two strings are this handler's to free, whatever thread it is on.
            std::unique_ptr<std::wstring> sender(reinterpret_cast<std::wstring*>(param1));
            std::unique_ptr<std::wstring> body(reinterpret_cast<std::wstring*>(param2));
            // The strings are copied into the work, because sender and body free the originals
            // when this case ends, even while the work is still queued. A null pointer becomes an
            // empty string.
            TvrTray::RunOnUiThread(m_uiContext.get(), [this, from = sender ? *sender : std::wstring(),
                                    text = body ? *body : std::wstring()] { OnPushedMessage(from, text); });
        }
        break;
    case E_EVENT_HCODE_TVR_CMD_SUCCESS:
        if (param0 == E_TVRCMD_PARAMO_MY_INFO) TvrTray::RunOnUiThread(m_uiContext.get(), [this] { OnOwnInfo(); });
        break;
    default:
        break;
    }
    return 0;
}

void CTrayIconCore::OnNetworkLost() {
    TVR_LOG(Util::Log::Err, kLog) << "CTrayIconCore::OnEvent | the network is disconnected.";
    if (auto* tray = Service<ITrayIcon>(m_core, TvrTrayIcon::kServiceName)) {
        tray->SetIconState(2);
        // A 2000 ms toast of icon kind 4. m_offline is set even when the tray service is missing.
        tray->ShowTipsWnd(2000, 4, L"您已处于离线状态，请检查网络", L"");
    }
    m_offline = true;
}

void CTrayIconCore::OnOwnInfo() {
    std::wstring name;
    if (auto* main = Service<ITvrMainWnd>(m_core, L"core_TvrMainWnd")) main->GetUserName(&name);
    if (!name.empty()) {
        const std::wstring folder = TvrTray::UserFolderOf(name);
        // The message store follows the signed-in user. Its folder is set only when a name is
        // known and its path could be made.
        if (!folder.empty() && Util::FilePathUtil::CreatePath(folder)) m_messages.SetMsgFolder(folder);
    }
    // Only a prior network loss turns the icon back online, so a state set elsewhere stays.
    if (m_offline) {
        if (auto* tray = Service<ITrayIcon>(m_core, TvrTrayIcon::kServiceName)) tray->SetIconState(1);
        m_offline = false;
    }
}

void CTrayIconCore::OnPushedMessage(const std::wstring& sender, const std::wstring& body) {
    // The report is made for every pushed message, even one that later fails to parse.
    CTVRReportHelper(ACT_NEWS_EXPOSALL, m_core);
    if (!m_remind) {
        auto remind = std::make_unique<CRemindWnd>(m_core);
        // A reminder that cannot be made is tried again with the next message. Meanwhile messages
        // are still stored.
        if (remind->CreateHidden()) m_remind = std::move(remind);
    }
    const std::optional<PushedMessage> message = ParsePushedMessage(body);
    if (!message) return;  // dropped without a trace
    if (m_remind) m_remind->ShowRemind(message->type, message->title, message->content, message->link);
    using Util::StringEncoding;
    // The store takes UTF-8, so each field is converted from the wide strings.
    m_messages.AddMsg(StringEncoding::toUtf8(message->content), StringEncoding::toUtf8(message->link), message->type,
                      StringEncoding::toUtf8(sender), StringEncoding::toUtf8(message->title));
}
