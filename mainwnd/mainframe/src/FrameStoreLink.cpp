/*
 * Carries the store side's calls into the main frame. Window state and tabs go to CMainFrameWnd,
 * service calls to the frame's IMainWndCore. Calls from other threads become messages posted to
 * the frame window. A call that needs the core asks the frame for it each time. When it is null,
 * the call does nothing or returns false or empty.
 */
#include "FrameStoreLink.h"

#include "CMainFrameWnd.h"
#include "mainwnd/IMainWndCore.h"
#include "IBrowserMgr.h"
#include "INetwork.h"
#include "mainwnd/MainWndShared.h"
#include "desktop/PageOpener.h"
#include "host/TVRActionReport.h"
#include "mainframe/FrameCommands.h"

using namespace DuiLib;
using namespace MainFrameMsg;

CFrameStoreLink::CFrameStoreLink(CMainFrameWnd& frame, HWND hWnd) : m_frame(frame), m_hWnd(hWnd) {}

// Empty tasks and a missing window are dropped. The task is moved to the heap and handed over with
// the message, so it outlives this call.
void CFrameStoreLink::PostUiTask(std::function<void()> task) {
    if (!task || !m_hWnd) return;
    // The kit frees the task when the message is handled or dropped with the window.
    PostOwnedMessage(m_hWnd, WM_MAINFRAME_STORE_TASK, std::make_unique<std::function<void()>>(std::move(task)));
}

// Each request posts one message with no data, except the store page, which posts page 1 as the
// user menu does.
void CFrameStoreLink::PostRequest(Request request) {
    if (!m_hWnd) return;
    switch (request) {
    case Request::ChangeUser:
        DuiLib::PostMessage(m_hWnd, ID_MENU_CHANGE_USER, 0, 0);
        break;
    case Request::AddLocalGame:
        DuiLib::PostMessage(m_hWnd, WM_MAINFRAME_ADD_LOCAL_GAME, 0, 0);
        break;
    case Request::ShowStorePage:
        DuiLib::PostMessage(m_hWnd, WM_MAINFRAME_SHOW_PAGE, 1, 0);
        break;
    }
}

bool CFrameStoreLink::HasService() const { return m_frame.Core() != nullptr; }

void CFrameStoreLink::ShowLogin() {
    if (IMainWndCore* core = m_frame.Core()) core->ShowLogin();
}

void CFrameStoreLink::RequestMyselfInfo() {
    if (IMainWndCore* core = m_frame.Core()) core->RequestMyInfo();
}

bool CFrameStoreLink::OnCheckLogin(const std::wstring& url) {
    IMainWndCore* core = m_frame.Core();
    return core && core->OnCheckLogin(url);
}

void CFrameStoreLink::OnDetectionConfigure(int64_t gameId) {
    if (IMainWndCore* core = m_frame.Core()) core->OnDetectionConfigure(gameId);
}

void CFrameStoreLink::OnGetNewPurchaseGames(const std::vector<int32_t>& gameIds) {
    // Ids are widened from 32 to 64 bits for the core.
    if (IMainWndCore* core = m_frame.Core()) core->OnGetNewPurchaseGames(std::vector<int64_t>(gameIds.begin(), gameIds.end()));
}

void CFrameStoreLink::SelectChannel(const std::wstring& channel) { m_frame.SelectChannel(channel); }
void CFrameStoreLink::UpdateUICtrl() { m_frame.UpdateUICtrl(); }
bool CFrameStoreLink::OpenUrl(const std::wstring& url) { return Platform::PageOpener::OpenUrl(url); }

bool CFrameStoreLink::IsNetworkAlive() {
    IMainWndCore* core = m_frame.Core();
    return core && core->IsNetworkConnected();
}

// Box type 0 with no button text; its result is dropped.
void CFrameStoreLink::ShowNotice(const std::wstring& text) { m_frame.MessageBox(0, text.c_str(), nullptr); }

void CFrameStoreLink::CheckVersion() {
    if (IMainWndCore* core = m_frame.Core()) core->CheckVersion();
}

void CFrameStoreLink::ReportAction(int actionId) {
    // Only constructs a CTVRReportHelper for the action; it is destroyed at the end of that
    // statement.
    if (IMainWndCore* core = m_frame.Core()) CTVRReportHelper report(actionId, core->AppCore());
}

void CFrameStoreLink::ExitApp() {
    if (IMainWndCore* core = m_frame.Core()) core->ExitApp();
}

std::wstring CFrameStoreLink::UserName() {
    std::wstring name;
    if (IMainWndCore* core = m_frame.Core()) core->GetUserName(&name);
    return name;
}

bool CFrameStoreLink::AddLocalGame(const LocalGameRecord& record) {
    IMainWndCore* core = m_frame.Core();
    // Always adds to list kind 0.
    return core && core->AddLocalGame(GameListKind(0), record);
}

bool CFrameStoreLink::ModifyLocalGame(const std::string& oldKey, const LocalGameRecord& record) {
    IMainWndCore* core = m_frame.Core();
    return core && core->ModifyLocalGame(oldKey, record);
}

void CFrameStoreLink::SelectTab(const std::wstring& tab) { m_frame.SelectTab(tab); }

IBrowserMgr* CFrameStoreLink::BrowserMgr() {
    IMainWndCore* core = m_frame.Core();
    // Looks the browser manager up by service name in the app core. Null without a core or the
    // service.
    return core ? mainwnd::LookUp<IBrowserMgr>(core->AppCore(), TvrBrowser::kServiceName) : nullptr;
}

std::string CFrameStoreLink::SessionId() {
    IMainWndCore* core = m_frame.Core();
    auto* network = core ? mainwnd::LookUp<IAPP_interface::INetwork>(core->AppCore(), mainwnd::kNetworkService) : nullptr;
    // Empty when the core, the network service or its user id is missing.
    const char* id = network ? network->GetUserid() : nullptr;
    return id ? std::string(id) : std::string();
}

void CFrameStoreLink::NetworkLogout() {
    IMainWndCore* core = m_frame.Core();
    if (auto* network = core ? mainwnd::LookUp<IAPP_interface::INetwork>(core->AppCore(), mainwnd::kNetworkService) : nullptr)
        network->Logout();
}

bool CFrameStoreLink::IsFrameVisible() { return m_hWnd && IsWindowVisible(m_hWnd); }
bool CFrameStoreLink::IsStoreTabSelected() { return m_frame.IsStoreTabSelected(); }
void CFrameStoreLink::MarkStoreTab() { m_frame.MarkStoreTab(); }
void CFrameStoreLink::ShowStore() { m_frame.ShowStore(); }

void CFrameStoreLink::BringToForegroundUnlessMinimized() {
    // A minimized frame is left as it is.
    if (m_hWnd && !IsIconic(m_hWnd)) SetForegroundWindow(m_hWnd);
}

// Box type 3 with the given button text; the box's result comes back as an int.
int CFrameStoreLink::ShowQuestion(const std::wstring& text, const std::wstring& button) {
    return static_cast<int>(m_frame.MessageBox(3, text.c_str(), button.c_str()));
}
