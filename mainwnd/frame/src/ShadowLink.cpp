/*
 * Keeps one shadow window beside an owner window. Make creates it once, FollowSize and FollowMove
 * copy the owner's size or position onto it, KeepsFocus hands focus that lands on it back to the
 * owner, and CloseWithOwner or Destroy end it. Every method goes through Get, which returns the
 * shadow only while its stored handle is still a window, so a shadow already gone counts as
 * absent.
 */
#include "frame/ShadowLink.h"

#include "frame/FrameRules.h"
#include "frame/ShadowWnd.h"

using namespace DuiLib;

CShadowLink::~CShadowLink() { Destroy(); }

void CShadowLink::Make(HWND hOwner, LPCTSTR pstrImage, int x, int y, int cx, int cy) {
    // While a shadow is alive it is kept, so a second call creates no second one.
    if (Get()) return;
    m_pShadowWnd = CreateShadowWindow(hOwner, pstrImage, x, y, cx, cy);
    m_hShadow = m_pShadowWnd ? m_pShadowWnd->GetHWND() : nullptr;
}

CShadowWnd* CShadowLink::Get() const { return m_pShadowWnd && IsWindow(m_hShadow) ? m_pShadowWnd : nullptr; }

bool CShadowLink::KeepsFocus(HWND hOwner, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) const {
    const auto hNew = reinterpret_cast<HWND>(wParam);
    result = 0;
    if (hNew == hOwner) return true;
    if (!hNew || !Get() || hNew != m_hShadow) return false;
    // Focus moving to the shadow gets the default handling first and is then set back on the
    // owner.
    result = DefWindowProc(hOwner, uMsg, wParam, lParam);
    SetFocus(hOwner);
    return true;
}

void CShadowLink::CloseWithOwner(bool hide) {
    if (CShadowWnd* shadow = Get()) {
        if (hide) shadow->ShowWindow(false, true);
        shadow->Close(1);
    }
    m_pShadowWnd = nullptr;  // it goes by itself now
}

void CShadowLink::Destroy() {
    if (CShadowWnd* shadow = Get()) DestroyWindow(*shadow);  // it deletes itself
    m_pShadowWnd = nullptr;
}

void CShadowLink::FollowSize(HWND hWnd) const {
    CShadowWnd* shadow = Get();
    if (!shadow) return;
    RECT rc{};
    GetWindowRect(hWnd, &rc);
    SetWindowPos(*shadow, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CShadowLink::FollowMove(HWND hWnd) const {
    CShadowWnd* shadow = Get();
    if (!shadow) return;
    RECT rc{};
    GetWindowRect(hWnd, &rc);
    SetWindowPos(*shadow, nullptr, rc.left, rc.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(*shadow, nullptr, false);
}
