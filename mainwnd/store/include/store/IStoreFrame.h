#pragma once
// What the store side of the main window (command hosts, cookie and load
// callbacks, update prompt, local-game dialogs) asks of the main frame and,
// through it, of the main-window service. The main frame implements it; tests
// use a recording stand-in.
//
// Thread contract: PostUiTask and PostRequest may be called from any thread and
// never run anything during the call; every other operation runs on the
// user-interface thread only.
#include "GameRecords.h"
#include "duilib/UIDefs.h"

#include <cstdint>

class IBrowserMgr;
#include <functional>
#include <string>
#include <vector>

class IStoreFrame {
public:
    // Request messages the store side posts to the frame; the frame maps each to
    // its own message: ID_MENU_CHANGE_USER, WM_MAINFRAME_ADD_LOCAL_GAME, and
    // WM_MAINFRAME_SHOW_PAGE with 1 (the store tab).
    enum class Request { ChangeUser, AddLocalGame, ShowStorePage };

    virtual ~IStoreFrame() = default;

    // Queues the task for the user-interface thread (the frame posts a message
    // of its own carrying it, and runs it when that message arrives). A task
    // still queued when the frame's window goes is dropped unrun.
    virtual void PostUiTask(std::function<void()> task) = 0;
    virtual void PostRequest(Request request) = 0;

    // The main-window service (false while there is none: the handlers that
    // need it then do nothing).
    virtual bool HasService() const = 0;
    // Service: ILoginWnd::ShowLogin of "call_tvrloginwnd" with the frame as parent.
    virtual void ShowLogin() = 0;
    // Service: the user's own information again (request tag "update_myselfinfo").
    virtual void RequestMyselfInfo() = 0;
    // Service: CMainWndCore::OnCheckLogin.
    virtual bool OnCheckLogin(const std::wstring& url) = 0;
    // Service: CMainWndCore::OnDetectionConfigure.
    virtual void OnDetectionConfigure(int64_t gameId) = 0;
    // Service: CMainWndCore::OnGetNewPurchaseGames.
    virtual void OnGetNewPurchaseGames(const std::vector<int32_t>& gameIds) = 0;

    // Frame: CMainFrameWnd::SelectChannel ("store" or "library").
    virtual void SelectChannel(const std::wstring& channel) = 0;
    // Frame: CMainFrameWnd::UpdateUICtrl (after a store page finished loading).
    virtual void UpdateUICtrl() = 0;
    // Frame: its page opener (Platform::PageOpener::OpenUrl); true when opened.
    virtual bool OpenUrl(const std::wstring& url) = 0;

    // Update check and hand-over.
    // Frame: its window, the owner of its dialogs (null while it has none).
    virtual DuiLib::HWND FrameHandle() const = 0;
    // Service: the network watch's answer (CMainWndCore::IsNetworkConnected).
    virtual bool IsNetworkAlive() = 0;
    // Frame: its message box (type 0, default button) with the text.
    virtual void ShowNotice(const std::wstring& text) = 0;
    // Service: the version check with the check type "manualcheck"; the reply
    // comes back through the frame's OnUpdateInfo or OnCheckVersionFailed.
    virtual void CheckVersion() = 0;
    // Service: the action report of that id with both values empty.
    virtual void ReportAction(int actionId) = 0;
    // Service: ITvrMainWnd::ExitApp.
    virtual void ExitApp() = 0;

    // Local games.
    // Service: the signed-in user's name (ITvrMainWnd::GetUserName).
    virtual std::wstring UserName() = 0;
    // Service: CMainWndCore::AddLocalGame (list kind 0); false when refused.
    virtual bool AddLocalGame(const LocalGameRecord& record) = 0;
    // Service: CMainWndCore::ModifyLocalGame; false when refused.
    virtual bool ModifyLocalGame(const std::string& oldKey, const LocalGameRecord& record) = 0;
    // Frame: CMainFrameWnd::SelectTab.
    virtual void SelectTab(const std::wstring& tab) = 0;

    // Store browser.
    // The browser service "call_tvrBrowserMgr" (null when not registered).
    virtual IBrowserMgr* BrowserMgr() = 0;
    // Service: the signed-in session id (INetwork::GetUserid), UTF-8; empty when none.
    virtual std::string SessionId() = 0;
    // Service: INetwork::Logout of "core_network" (nothing when it is not registered).
    virtual void NetworkLogout() = 0;
    // Frame: whether its window is visible, and whether the store tab "shopopt" is selected.
    virtual bool IsFrameVisible() = 0;
    virtual bool IsStoreTabSelected() = 0;
    // Frame: select "shopopt" and deselect "mygameopt" (the game area stays).
    virtual void MarkStoreTab() = 0;
    // Frame: CMainFrameWnd::ShowStore.
    virtual void ShowStore() = 0;
    // Frame: brought to the foreground unless minimised.
    virtual void BringToForegroundUnlessMinimized() = 0;
    // Frame: the message box (type 3, owner the frame) with the text and one
    // button; its result.
    virtual int ShowQuestion(const std::wstring& text, const std::wstring& button) = 0;
};
