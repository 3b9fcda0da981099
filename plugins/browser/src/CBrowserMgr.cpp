#include "CBrowserMgr.h"

#include "CBrowserWnd.h"
#include "util/Log.h"

#include <algorithm>
#include <new>

namespace TvrChromeWnd {

CBrowserMgr::CBrowserMgr() = default;

CBrowserMgr::~CBrowserMgr() { Shutdown(); }

int CBrowserMgr::Startup(IAPP_interface::IAppCore* core) {
    m_core = core;
    m_registration = core->RegisterInterface(TvrBrowser::kServiceName, static_cast<IBrowserMgr*>(this));
    if (!m_registration) {
        TVR_LOG_ERR("TvrChromeWnd") << "CChromeWndManage::Init | call_tvrBrowserMgr not registered";
        return -1;
    }
    TVR_LOG_DEBUG("TvrChromeWnd") << "CChromeWndManage::Init | begin Chrome.";
    return 0;
}

void CBrowserMgr::Shutdown() {
    if (m_registration && m_core)
        m_core->UnregisterInterface(m_registration);
    m_registration = nullptr;
    // The plug-in is going: its windows' pages and profiles must not outlive it.
    while (!m_windows.empty()) {
        m_windows.back()->Uninit();
        m_windows.pop_back();
    }
}

IBrowserWnd* CBrowserMgr::CreateBrowserWnd() {
    std::unique_ptr<CBrowserWnd> wnd(new (std::nothrow) CBrowserWnd());
    if (!wnd)
        return nullptr;
    CBrowserWnd* raw = wnd.get();
    m_windows.push_back(std::move(wnd));
    raw->Init();
    return raw;
}

bool CBrowserMgr::DestroyBrowserWnd(IBrowserWnd* wnd) {
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [wnd](const std::unique_ptr<CBrowserWnd>& w) { return w.get() == wnd; });
    if (found == m_windows.end())
        return false;
    std::unique_ptr<CBrowserWnd> owned = std::move(*found);
    m_windows.erase(found);
    owned->Uninit();
    return true;
}

}  // namespace TvrChromeWnd
