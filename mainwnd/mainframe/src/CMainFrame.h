#pragma once
// CMainFrame: the service's handle on the main frame window. The service owns
// it and deletes it right after DestroyWindow; the window object itself
// (CMainFrameWnd) may outlive it for as long as modal dialogs of the frame
// still unwind, and deletes itself with its window.
// User-interface thread only.
#include "mainwnd/IMainFrame.h"
#include "mainframe/MainFrameDialogs.h"

class CMainFrameWnd;
class IMainWndCore;

class CMainFrame : public IMainFrame {
public:
    CMainFrame(IMainWndCore* core, FrameDialogFactories dialogs);
    ~CMainFrame() override;

    // The window object, or null once it was destroyed (tests).
    CMainFrameWnd* Window() const { return m_pWnd; }

    bool Create(const std::wstring& title, int width, int height) override;
    bool HasWindow() const override;
    DuiLib::HWND Handle() const override;
    void DestroyWindow() override;
    void Show(bool show, bool activate) override;
    void CenterWindow() override;
    void BringToForeground() override;
    bool IsEnabled() const override;
    bool IsMinimized() const override;
    void Restore() override;
    void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

    void SetSignedIn(bool signedIn) override;
    void SetSessionAfterLogin() override;
    void SetLoginState(bool signedIn) override;
    void AwaitLoginAnswer(bool waiting) override;
    void DisableUserArea() override;
    void ShowLoginUser(const std::wstring& nick) override;
    void SetUserFace(const std::wstring& picturePath) override;
    void SetUserLevel(int level) override;

    void SelectTab(const std::wstring& tab) override;
    void SelectChannel(const std::wstring& channel) override;
    void OnRedirect(const std::wstring& url) override;

    void SetRecommendGame(int index, const std::wstring& name, const std::wstring& price,
                          const std::wstring& picture) override;
    void ClearRecommendGames() override;
    void ShowNoBoughtMsg(int64_t gameId) override;
    void ShowCdKeyWnd(const std::wstring& cdKeys, const std::wstring& gameName, const std::wstring& picture) override;

    void OnUpdateInfo(const UpdateInfoRecord& info) override;
    void OnCheckVersionFailed() override;
    void ShowGameRequirements(const PCRequirementRecord& recommended, const PCRequirementRecord& standard) override;
    void OnGameConfigFailed() override;

private:
    IMainWndCore* m_core;
    FrameDialogFactories m_dialogs;
    CMainFrameWnd* m_pWnd = nullptr;  // deletes itself with its window
    DuiLib::HWND m_hWnd = nullptr;
};
