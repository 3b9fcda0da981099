/*
 * Keeps every browser window it makes in a vector of owning pointers. Creating pushes the window
 * before calling Init, destroying looks the pointer up and calls Uninit, and the manager's
 * destructor calls Uninit on those left, newest first.
 */
#include "CBrowserMgr.h"

#include "CBrowserWnd.h"

#include <algorithm>
#include <new>

namespace TvrChromeWnd {

CBrowserMgr::CBrowserMgr() = default;

CBrowserMgr::~CBrowserMgr() {
    // The service is going: its windows' pages and profiles must not outlive it.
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
    // A null pointer, an unknown one, or one already destroyed returns false and changes nothing.
    if (found == m_windows.end())
        return false;
    // Taken out of the list before Uninit, then deleted when this function returns.
    std::unique_ptr<CBrowserWnd> owned = std::move(*found);
    m_windows.erase(found);
    owned->Uninit();
    return true;
}

}  // namespace TvrChromeWnd
