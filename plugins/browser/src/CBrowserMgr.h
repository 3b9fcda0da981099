#pragma once
// The engine side of the browser service: makes and destroys the browser
// windows, which it owns. User-interface thread only.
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

    IBrowserWnd* CreateBrowserWnd() override;
    bool DestroyBrowserWnd(IBrowserWnd* wnd) override;

private:
    std::vector<std::unique_ptr<CBrowserWnd>> m_windows;  // in creation order
};

}  // namespace TvrChromeWnd
