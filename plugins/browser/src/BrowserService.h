#pragma once
// The browser service "call_tvrBrowserMgr" as the plug-in registers it. The
// engine side (libTvrChromeEngine.so: Qt WebEngine and the windows over it) is
// loaded with the first window asked for, after the OpenGL context that the
// engine shares with the widgets has been made; until then the service costs
// nothing. Once loaded, the engine stays in the process (its threads outlive
// any unload); its windows go with the service.
//
// User-interface thread only.
#include "IAppCore.h"
#include "IBrowserMgr.h"

namespace TvrChromeWnd {

class BrowserService final : public IBrowserMgr {
public:
    BrowserService() = default;
    ~BrowserService();
    BrowserService(const BrowserService&) = delete;
    BrowserService& operator=(const BrowserService&) = delete;

    // Registers the service; 0, or -1 when the name cannot be registered.
    int Startup(IAPP_interface::IAppCore* core);
    // Unregisters it and closes the windows it still has.
    void Shutdown();

    // Null when the engine cannot be loaded (logged once; no later window is
    // tried) or the window cannot be made.
    IBrowserWnd* CreateBrowserWnd() override;
    bool DestroyBrowserWnd(IBrowserWnd* wnd) override;

private:
    bool StartEngine();

    IAPP_interface::IAppCore* m_core = nullptr;
    void* m_registration = nullptr;
    IBrowserMgr* m_engine = nullptr;
    void (*m_stopEngine)(IBrowserMgr*) = nullptr;
    bool m_engineFailed = false;
};

}  // namespace TvrChromeWnd
