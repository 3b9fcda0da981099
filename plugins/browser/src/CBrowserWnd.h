#pragma once
// One embedded browser window (IBrowserWnd): a QWebEngineView in a slot of the
// owner's kit window (BrowserSlot: a native child window, so that the owner's
// window is never made again for the view's OpenGL), its page, and the
// window's own command and cookie callbacks.
//
// User-interface thread only. Callbacks to the owner run from the event loop
// (posted), never inside the engine's notifications, and only while the page
// that caused them is still the window's page.
#include "IBrowserMgr.h"
#include "PageEvents.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <string>

class QObject;
class QWebEngineView;

namespace TvrChromeWnd {

class BrowserProfile;
class BrowserSlot;
class ClientPage;

class CBrowserWnd final : public IBrowserWnd, private PageEvents {
public:
    CBrowserWnd();
    ~CBrowserWnd() override;
    CBrowserWnd(const CBrowserWnd&) = delete;
    CBrowserWnd& operator=(const CBrowserWnd&) = delete;

    void Create(DuiLib::HWND parent, const DuiLib::RECT& rect, TvrBrowser::LoadCallback loadStart,
                TvrBrowser::LoadCallback loadEnd, TvrBrowser::LoadCallback focus, const char* url, int flag) override;
    void CreateWithCookiePath(DuiLib::HWND parent, const DuiLib::RECT& rect, TvrBrowser::LoadCallback loadStart,
                              TvrBrowser::LoadCallback loadEnd, TvrBrowser::LoadCallback focus, const char* url,
                              const char* cookieFolder, int flag) override;
    void Close() override;
    void SetCookiePath(const char* folderName) override;
    void SetVersionCookie(const char* value, const char* address) override;
    void DeleteCookies(const char* address) override;
    bool VisitCookies() override;
    void RegisterCookieCallback(const char* name, TvrBrowser::CookieCallback callback) override;
    bool RegisterClientScheme() override;
    void RegisterSchemeCallback(const char* host, TvrBrowser::SchemeCallback callback) override;
    void LoadURL(const char* url) override;
    void Reload(bool useCache) override;
    std::string GetURL() override;
    void ResizeToParent(DuiLib::HWND parent) override;
    void SetZoomLevel(double level) override;
    void SetFocus(bool focus) override;
    bool CanGoBack() override;
    bool CanGoForward() override;
    void GoBack() override;
    void GoForward() override;
    void ExecuteJavaScript(const char* script) override;
    bool ShowWindow(int showCommand) override;
    bool EnableWindow(bool enable) override;
    void Init() override;
    void Uninit() override;
    void DoMessageLoopWork() override;

private:
    // PageEvents
    void OnLoadStarted() override;
    void OnLoadEnded() override;
    void OnClientAddress(const QUrl& address, const QUrl& pageUrl) override;

    // Runs fn from the event loop if this window and its current page are still
    // there then.
    void Post(std::function<void()> fn);
    // The profile the window's pages use now; null when the engine is down.
    BrowserProfile* CurrentProfile();
    // A new page of the current profile on the view, loading url.
    void MakePage(const QUrl& url);
    // Detaches the page and lets it (and with it, its load) go.
    void DropPage();
    bool HasBrowser() const;

    bool m_prepared = false;
    bool m_counted = false;  // counts towards the engine
    bool m_created = false;
    bool m_schemeRegistered = false;
    DuiLib::RECT m_parentRect;
    DuiLib::RECT m_browserRect;
    QStringList m_commandLine;
    std::string m_profileName;  // sanitised user folder, "" for the default profile
    QUrl m_startUrl;

    // Receiver of every connection and posted call. It outlives this object
    // briefly (deleted later) and then names no owner, so that a call that
    // arrives after the window went does nothing.
    class Context;
    Context* m_context;
    unsigned m_pageGeneration = 0;
    QPointer<BrowserSlot> m_slot;     // a child of the owner's window: it may go with it
    QPointer<QWebEngineView> m_view;  // owned by the slot
    QPointer<ClientPage> m_page;      // ours; deleted later when dropped

    TvrBrowser::LoadCallback m_loadStart;
    TvrBrowser::LoadCallback m_loadEnd;
    TvrBrowser::LoadCallback m_focus;
    std::map<std::string, TvrBrowser::SchemeCallback> m_schemeCallbacks;
    std::map<std::string, TvrBrowser::CookieCallback> m_cookieCallbacks;
};

}  // namespace TvrChromeWnd
