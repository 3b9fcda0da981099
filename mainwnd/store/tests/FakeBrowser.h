/*
 * Stands in for the browser window and for the service that creates and destroys windows.
 * FakeBrowser keeps the load, scheme-host and cookie callbacks it is given in public fields, so a
 * test can invoke them directly. It logs selected calls under a mutex, so they can be read while
 * another thread is firing. FakeBrowserMgr owns every window it creates and can be set to refuse
 * creation.
 */
#pragma once
// A fake browser window and browser service for the store side's tests: every
// call is recorded as one line, the registered callbacks are kept, and the test
// fires them from a thread of its own as a browser may.
#include "IBrowserMgr.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeBrowser : public IBrowserWnd {
public:
    void Create(DuiLib::HWND, const DuiLib::RECT& rc, TvrBrowser::LoadCallback start, TvrBrowser::LoadCallback end,
                TvrBrowser::LoadCallback focus, const char* url, int flag) override {
        rect = rc;
        // Both create variants store the three load callbacks in the same fields, so a test can
        // fire them whichever variant the code under test used.
        loadStart = start, loadEnd = end, onFocus = focus;
        Log("Create " + std::string(url) + " flag=" + std::to_string(flag));
    }
    void CreateWithCookiePath(DuiLib::HWND, const DuiLib::RECT& rc, TvrBrowser::LoadCallback start,
                              TvrBrowser::LoadCallback end, TvrBrowser::LoadCallback focus, const char* url,
                              const char* folder, int flag) override {
        rect = rc;
        loadStart = start, loadEnd = end, onFocus = focus;
        Log("CreateWithCookiePath " + std::string(url) + " folder=" + folder + " flag=" + std::to_string(flag));
    }
    void Close() override { Log("Close"); }
    void SetCookiePath(const char* folder) override { Log(std::string("SetCookiePath ") + folder); }
    void SetVersionCookie(const char*, const char*) override {}
    void DeleteCookies(const char*) override {}
    bool VisitCookies() override {
        Log("VisitCookies");
        return true;
    }
    // A second registration under the same name replaces the first. Cookie registrations are not
    // logged.
    void RegisterCookieCallback(const char* name, TvrBrowser::CookieCallback cb) override { cookies[name] = cb; }
    bool RegisterClientScheme() override {
        Log("RegisterClientScheme");
        return true;
    }
    // order keeps every registration, duplicates included, in sequence. hosts keeps only the last
    // callback for each name.
    void RegisterSchemeCallback(const char* host, TvrBrowser::SchemeCallback cb) override {
        order.push_back(host);
        hosts[host] = cb;
    }
    // The last loaded address is kept, so GetURL returns it.
    void LoadURL(const char* url) override {
        Log(std::string("LoadURL ") + url);
        currentUrl = url;
    }
    void Reload(bool) override {}
    std::string GetURL() override { return currentUrl; }
    void ResizeToParent(DuiLib::HWND) override { Log("ResizeToParent"); }
    void SetZoomLevel(double) override {}
    void SetFocus(bool) override {}
    // Both history checks report true, and the navigation calls themselves do nothing.
    bool CanGoBack() override { return true; }
    bool CanGoForward() override { return true; }
    void GoBack() override {}
    void GoForward() override {}
    void ExecuteJavaScript(const char*) override {}
    bool ShowWindow(int show) override {
        Log("ShowWindow " + std::to_string(show));
        return true;
    }
    bool EnableWindow(bool) override { return true; }
    void Init() override {}
    void Uninit() override {}
    void DoMessageLoopWork() override {}

    // Returns a copy taken under the lock, so the caller's vector cannot change underneath it.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.clear();
    }

    DuiLib::RECT rect{};
    std::string currentUrl;
    TvrBrowser::LoadCallback loadStart, loadEnd, onFocus;
    std::vector<std::string> order;
    std::map<std::string, TvrBrowser::SchemeCallback> hosts;
    std::map<std::string, TvrBrowser::CookieCallback> cookies;

private:
    void Log(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back(line);
    }
    std::mutex mutex_;
    std::vector<std::string> calls;
};

class FakeBrowserMgr : public IBrowserMgr {
public:
    // With refuse set, creation yields null, which lets a test take the failure path. Otherwise
    // the new window stays owned by windows.
    IBrowserWnd* CreateBrowserWnd() override {
        if (refuse) return nullptr;
        windows.push_back(std::make_unique<FakeBrowser>());
        return windows.back().get();
    }
    // Destruction is only counted. The window stays in windows, so its pointer and logged calls
    // remain readable afterwards. An unknown pointer gives false and leaves the count alone.
    bool DestroyBrowserWnd(IBrowserWnd* wnd) override {
        for (auto& w : windows)
            if (w.get() == wnd) {
                ++destroyed;
                return true;
            }
        return false;
    }
    // Null when no window has been created.
    FakeBrowser* Last() { return windows.empty() ? nullptr : windows.back().get(); }

    bool refuse = false;
    int destroyed = 0;
    std::vector<std::unique_ptr<FakeBrowser>> windows;
};
