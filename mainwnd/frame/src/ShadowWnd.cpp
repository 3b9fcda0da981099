#include "frame/ShadowWnd.h"

using namespace DuiLib;

CShadowWnd::CShadowWnd(LPCTSTR pstrImage) : m_sImage(pstrImage) {}

LPCTSTR CShadowWnd::GetWindowClassName() const { return L"UIShadow"; }

UINT CShadowWnd::GetClassStyle() const { return CS_HREDRAW | CS_VREDRAW; }

LRESULT CShadowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        SetTimer(m_hWnd, kShadowTimerId, 10);
        break;
    case WM_SIZE:
        m_bDirty = true;
        break;
    case WM_CLOSE:
        KillTimer(m_hWnd, kShadowTimerId);
        break;
    case WM_TIMER:
        if (LOWORD(wParam) == kShadowTimerId && m_bDirty && !IsIconic(m_hWnd)) RefreshShadow();
        break;
    default:
        break;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CShadowWnd::OnFinalMessage(HWND) { delete this; }

void CShadowWnd::RefreshShadow() {
    // Nothing to draw is a finished repaint too: the timer stops asking, and
    // whoever waits for the shadow to settle is not kept waiting.
    m_bDirty = false;
    if (m_sImage.IsEmpty()) return;
    RECT rcClient{};
    GetClientRect(m_hWnd, &rcClient);
    const int w = rcClient.right - rcClient.left;
    const int h = rcClient.bottom - rcClient.top;
    // A transparent picture of the window's size with the nine-grid image
    // stretched over it, corners kept.
    CDibSection dib(w, h);
    if (HDC hdc = dib.GetDC()) CRenderEngine::DrawImageString(hdc, &m_pm, rcClient, rcClient, m_sImage);
    RECT rcWindow{};
    GetWindowRect(m_hWnd, &rcWindow);
    const POINT ptDst{rcWindow.left, rcWindow.top};
    const SIZE size{w, h};
    UpdateLayeredWindow(m_hWnd, &ptDst, &size, dib, 255);
}
