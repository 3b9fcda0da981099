#pragma once
// CFrameStoreLink: the main frame as the store side sees it (IStoreFrame). The
// frame owns one; the store browser, the update hand-over and the local-game
// dialogs reach the frame's controls and the main-window service through it.
//
// Threads: PostUiTask and PostRequest come from the browser's threads and only
// post to the frame's window (its handle is fixed before the browser exists);
// everything else runs on the user-interface thread.
#include "store/IStoreFrame.h"

class CMainFrameWnd;

class CFrameStoreLink : public IStoreFrame {
public:
    CFrameStoreLink(CMainFrameWnd& frame, DuiLib::HWND hWnd);

    void PostUiTask(std::function<void()> task) override;
    void PostRequest(Request request) override;

    bool HasService() const override;
    void ShowLogin() override;
    void RequestMyselfInfo() override;
    bool OnCheckLogin(const std::wstring& url) override;
    void OnDetectionConfigure(int64_t gameId) override;
    void OnGetNewPurchaseGames(const std::vector<int32_t>& gameIds) override;

    void SelectChannel(const std::wstring& channel) override;
    void UpdateUICtrl() override;
    bool OpenUrl(const std::wstring& url) override;

    DuiLib::HWND FrameHandle() const override { return m_hWnd; }
    bool IsNetworkAlive() override;
    void ShowNotice(const std::wstring& text) override;
    void CheckVersion() override;
    void ReportAction(int actionId) override;
    void ExitApp() override;

    std::wstring UserName() override;
    bool AddLocalGame(const LocalGameRecord& record) override;
    bool ModifyLocalGame(const std::string& oldKey, const LocalGameRecord& record) override;
    void SelectTab(const std::wstring& tab) override;

    IBrowserMgr* BrowserMgr() override;
    std::string SessionId() override;
    void NetworkLogout() override;
    bool IsFrameVisible() override;
    bool IsStoreTabSelected() override;
    void MarkStoreTab() override;
    void ShowStore() override;
    void BringToForegroundUnlessMinimized() override;
    int ShowQuestion(const std::wstring& text, const std::wstring& button) override;

private:
    CMainFrameWnd& m_frame;
    const DuiLib::HWND m_hWnd;
};
