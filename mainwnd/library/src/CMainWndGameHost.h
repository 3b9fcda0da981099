#pragma once
// CMainWndGameHost: the game library's host inside the plug-in. It reaches the
// main-window service at each use (the service may be gone), and runs posted work on the user-interface thread through a hidden
// window of the kit, in the order it was posted.
//
// Threads: made on the user-interface thread; the members marked so in
// IGameHost may be called from any thread.
#include "library/GameLibrary.h"
#include "mainwnd/IGameHost.h"

#include <memory>
#include <thread>

class CLibraryPostWnd;

class CMainWndGameHost : public IGameHost {
public:
    // Without a service: no session, and frame requests are dropped.
    CMainWndGameHost();
    explicit CMainWndGameHost(mainwnd::MainWndService service);
    ~CMainWndGameHost() override;

    IAPP_interface::IAppCore* AppCore() override;
    bool OnUiThread() override { return std::this_thread::get_id() == m_uiThread; }
    void PostWork(std::function<void()> work) override;
    void PostFrame(uint32_t message, intptr_t wParam, intptr_t lParam) override;
    void RefreshGameArea() override;
    std::wstring SessionId() override;
    std::wstring UserName() override;
    std::wstring UserId() override;
    void ReportPlayTime(const std::wstring& userId, int64_t gameId, int64_t startTime, int64_t duration) override;
    void AddRecentPurchase(const GameInfoRecord& game) override;
    void ReportAction(int actionId, const std::string& value1, const std::string& value2) override;
    int64_t Now() override;

private:
    boost::shared_ptr<IMainWndCore> Core() const;

    const mainwnd::MainWndService m_service;  // any thread
    const std::thread::id m_uiThread;
    std::unique_ptr<CLibraryPostWnd> m_window;  // null without an event loop
};
