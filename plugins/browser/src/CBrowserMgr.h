#pragma once
// The browser service "call_tvrBrowserMgr": makes and destroys the browser
// windows, which it owns. User-interface thread only.
#include "IAppCore.h"
#include "IBrowserMgr.h"

#include <memory>
#include <vector>

namespace TvrChromeWnd {

class CBrowserWnd;

class CBrowserMgr final : public IBrowserMgr {
public:
    CBrowserMgr();
    // Windows their owners did not destroy go with the manager.
    ~CBrowserMgr();

    // Registers the service; 0, or -1 when the name cannot be registered.
    int Startup(IAPP_interface::IAppCore* core);
    void Shutdown();

    IBrowserWnd* CreateBrowserWnd() override;
    bool DestroyBrowserWnd(IBrowserWnd* wnd) override;

private:
    IAPP_interface::IAppCore* m_core = nullptr;
    void* m_registration = nullptr;
    std::vector<std::unique_ptr<CBrowserWnd>> m_windows;  // in creation order
};

}  // namespace TvrChromeWnd
