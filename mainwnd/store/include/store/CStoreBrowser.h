#pragma once
// The main frame's store browser: the embedded browser window of the store tab
// with its command hosts and cookie observers (CBrowserCallMgr), the
// single-sign-on page after login in the user's own cookie folder, logout,
// redirects, game pages and the not-bought prompt.
//
// Addresses: the "StoreHost" and "UserCenterHost" settings (https when a
// setting names no scheme). Only http and https addresses are loaded; the
// session id never reaches a log line, and the return address after "&r=" is
// URL-encoded.
//
// Thread contract: user-interface thread only (the browser's callbacks arrive
// through CBrowserCallMgr, which hands them to this thread).
#include "IBrowserMgr.h"
#include "store/CBrowserCallMgr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IStoreFrame;
class QTimer;

class CStoreBrowser {
public:
    explicit CStoreBrowser(IStoreFrame& frame);
    // Closes the browser and hands it back to the browser service.
    ~CStoreBrowser();
    CStoreBrowser(const CStoreBrowser&) = delete;
    CStoreBrowser& operator=(const CStoreBrowser&) = delete;

    // The browser placement at creation, in frame client coordinates.
    static constexpr DuiLib::RECT kCreationRect = {1, 82, 1099, 699};

    // CMainFrameWnd::CreateChromeWnd (loggedIn: the frame's logged-in flag).
    void CreateChromeWnd(bool loggedIn);
    // CreateChromeWnd once the frame's window has been painted for the first
    // time (at once when it starts hidden), so that the browser engine's start
    // never holds the frame back; loggedIn is asked then. Meanwhile the page
    // area shows its loading state, and the last address asked to be loaded is
    // kept: the browser opens it (after the sign-on page when logged in).
    // Nothing is made when this object or the frame's window goes first.
    void CreateChromeWndAfterFirstPaint(std::function<bool()> loggedIn);
    // CMainFrameWnd::UpdateUICtrl, after a page finished loading.
    void UpdateUICtrl();
    // The frame's window became visible. A page that finished loading while
    // the frame was hidden (a frame waiting for the login after an update, or
    // started in the tray) was not shown by its load end: it shows now, when
    // the store tab is selected. Before the first load end nothing shows.
    void OnFrameShown();
    // CMainFrameWnd::SetSessionAfterLogin.
    void SetSessionAfterLogin();
    // The browser's part of SetLoginState(false): the store start page.
    void OnLoggedOut();
    // CMainFrameWnd::ConfirmLogout (after the user confirmed).
    void ConfirmLogout();
    // CMainFrameWnd::OnRedirect.
    void OnRedirect(const std::wstring& url);
    void OpenGameDetailPage(int64_t gameId);
    void ShowNoBoughtMsg(int64_t gameId);
    // Follows the frame's size (the frame calls it on every move and size).
    void ResizeToFrame();
    // Closes the browser and hands it back (WM_DESTROY of the frame).
    void Destroy();

    IBrowserWnd* Browser() const { return m_browser; }
    const std::string& LastUrl() const { return m_lastUrl; }
    CBrowserCallMgr& Calls() { return m_calls; }

    // Addresses from the settings.
    static std::string StoreRoot();                  // "<store host>/"
    static std::string UserCenterPage(const char* path);
    static std::string GamePage(int64_t gameId);
    // The single-sign-on address; returnTo is encoded after "&r=" when it holds a "/".
    static std::string SignOnAddress(const std::string& sessionId, const std::string& returnTo);

private:
    void Load(const std::string& url);

    IStoreFrame& m_frame;
    CBrowserCallMgr m_calls;
    IBrowserMgr* m_mgr = nullptr;
    IBrowserWnd* m_browser = nullptr;
    std::string m_lastUrl;
    // While the creation waits for the frame's first paint: the address to
    // open instead of the start page (empty: none asked).
    bool m_creationWaiting = false;
    std::string m_waitingUrl;
    // Expires with the object: a creation step after it is gone does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // The resize after a creation; goes with the object, and so never runs,
    // nor is destroyed, after the plug-in's library is gone.
    std::unique_ptr<QTimer> m_resizeTimer;
};
