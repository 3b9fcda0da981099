#pragma once
// The browser service, registered by the browser plug-in as
// "call_tvrBrowserMgr": embedded browser windows (IBrowserWnd) inside the
// caller's kit windows, with the "client" URL scheme through which their pages
// call the client, and the cookies of their profile.
//
// Thread contract: every operation runs on the user-interface thread, and every
// callback handed to a window runs on the user-interface thread too, from that
// window's own events (never while the caller is inside one of its operations,
// except VisitCookies, which calls the cookie callbacks before it returns).
// Callbacks belong to the window they were given to: a page of one window never
// reaches the callbacks of another.
//
// Every 8-bit text that crosses these interfaces is UTF-8.
#include "duilib/UIDefs.h"

#include <functional>
#include <string>

namespace TvrBrowser {

inline constexpr const wchar_t* kServiceName = L"call_tvrBrowserMgr";

// Load start and load end of the window's pages (main frame only, once per
// page, never for a "client://" address), and the browser taking the keyboard
// focus.
using LoadCallback = std::function<void()>;
// A page of a platform host loaded "client://<host>/...": the whole address,
// fully encoded ("%20" stays "%20"). The page stays where it was.
using SchemeCallback = std::function<void(const char* address)>;
// One cookie visit: the value of the registered name (null when the profile has
// no cookie of that name), the constants 1 and 1, and a flag the callback sets
// to true to be removed from the window's registry after this call.
using CookieCallback = std::function<void(const char* value, int, int, bool* remove)>;

}  // namespace TvrBrowser

// One embedded browser. Made by IBrowserMgr::CreateBrowserWnd (already
// prepared) and destroyed by IBrowserMgr::DestroyBrowserWnd, never deleted
// through this interface. While the window is not prepared most operations do
// nothing; "without a browser" means before Create or after Close.
class IBrowserWnd {
public:
    // Makes the browser as a hidden child of the kit window parent, at rect (in
    // the parent's client area), and starts loading url. Ignored while created.
    // Each callback may be empty; flag is not used.
    virtual void Create(DuiLib::HWND parent, const DuiLib::RECT& rect, TvrBrowser::LoadCallback loadStart,
                        TvrBrowser::LoadCallback loadEnd, TvrBrowser::LoadCallback focus, const char* url,
                        int flag) = 0;
    // Create in the profile of the user folder cookieFolder (see SetCookiePath).
    virtual void CreateWithCookiePath(DuiLib::HWND parent, const DuiLib::RECT& rect, TvrBrowser::LoadCallback loadStart,
                                      TvrBrowser::LoadCallback loadEnd, TvrBrowser::LoadCallback focus,
                                      const char* url, const char* cookieFolder, int flag) = 0;
    // Stops the page and takes the browser down. Returns at once; the load-end
    // callback of the page that was loading is not called any more.
    virtual void Close() = 0;
    // Moves the window to the persistent profile of that user (one folder per
    // user in the browser cache folder, mode 0700); a live page is made again
    // in the new profile and loads its address there.
    virtual void SetCookiePath(const char* folderName) = 0;
    // Sets the session cookie "client_version" = value for the address, which
    // must be on a platform host.
    virtual void SetVersionCookie(const char* value, const char* address) = 0;
    // Deletes every cookie of the address, which must be on a platform host.
    virtual void DeleteCookies(const char* address) = 0;
    // Calls each registered cookie callback, in ascending order of the names,
    // with the value of that cookie in the window's profile. False when not
    // prepared or the engine is not running.
    virtual bool VisitCookies() = 0;
    // Binds the callback to the cookie name (replacing an earlier one); an
    // empty callback is ignored.
    virtual void RegisterCookieCallback(const char* name, TvrBrowser::CookieCallback callback) = 0;
    // Lets the window's pages call its command hosts. False when not prepared
    // or the engine is not running.
    virtual bool RegisterClientScheme() = 0;
    // Binds the callback to the command host (replacing an earlier one); an
    // empty callback is ignored.
    virtual void RegisterSchemeCallback(const char* host, TvrBrowser::SchemeCallback callback) = 0;
    virtual void LoadURL(const char* url) = 0;
    // true: reload normally; false: reload bypassing the cache.
    virtual void Reload(bool useCache) = 0;
    // The main frame's address; empty when not prepared or without a browser.
    virtual std::string GetURL() = 0;
    // Keeps the browser's left and top offsets and its distances to the
    // parent's right and bottom edges after the parent changed its size.
    virtual void ResizeToParent(DuiLib::HWND parent) = 0;
    virtual void SetZoomLevel(double level) = 0;
    virtual void SetFocus(bool focus) = 0;
    // True without a browser.
    virtual bool CanGoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void ExecuteJavaScript(const char* script) = 0;
    // SW_HIDE hides the browser, any other show code shows it. False when not
    // prepared or without a browser.
    virtual bool ShowWindow(int showCommand) = 0;
    virtual bool EnableWindow(bool enable) = 0;

protected:
    virtual ~IBrowserWnd() {}

public:
    // Prepares the window; the first prepared window starts the engine's
    // profiles. Run by CreateBrowserWnd.
    virtual void Init() = 0;
    // Un-prepares it (closing its browser); after the last one the profiles go.
    // Run by DestroyBrowserWnd.
    virtual void Uninit() = 0;
    // Nothing: the engine runs on the user-interface thread's event loop.
    virtual void DoMessageLoopWork() = 0;
};

class IBrowserMgr {
public:
    // A new prepared window owned by the service; null when it cannot be made.
    virtual IBrowserWnd* CreateBrowserWnd() = 0;
    // Un-prepares and destroys a window this service made; false for any other
    // pointer.
    virtual bool DestroyBrowserWnd(IBrowserWnd* wnd) = 0;

protected:
    ~IBrowserMgr() = default;
};
