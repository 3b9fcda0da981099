/*
 * Holds the window rules every framed window applies: the caption hit test, the rounded region cut
 * inside the shadow margin, the answers to non-client messages, a focus refusal for read-only
 * texts, and shadow creation. The functions keep no state and are called from the windows' message
 * handlers.
 */
#include "frame/FrameRules.h"

#include <new>

#include "frame/ShadowWnd.h"

using namespace DuiLib;

LRESULT CaptionHitTest(HWND hWnd, CPaintManagerUI& pm, LPARAM lParam, CaptionTest test) {
    // lParam holds screen coordinates, so the point is made client-relative before it is compared
    // with the caption rectangle.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(hWnd, &pt);
    RECT rcClient{};
    GetClientRect(hWnd, &rcClient);
    const RECT rcCaption = pm.GetCaptionRect();
    // The caption's left and right are insets from the client edges, while its top and bottom are
    // absolute. With a client 400 wide and a caption of {0,0,0,32}, (100,10) lies in the strip and
    // (100,40) does not.
    if (pt.x < rcClient.left + rcCaption.left || pt.x >= rcClient.right - rcCaption.right || pt.y < rcCaption.top ||
        pt.y >= rcCaption.bottom) {
        return HTCLIENT;
    }
    CControlUI* pControl = pm.FindControl(pt);
    if (!pControl) return HTCLIENT;
    const CDuiString cls = pControl->GetClass();
    // GetClass is compared exactly, so a subclass that reports another class name drags the
    // window.
    if (cls == L"ButtonUI") return HTCLIENT;
    if (test == CaptionTest::ButtonsOptionsAndTexts && (cls == L"OptionUI" || cls == L"TextUI")) return HTCLIENT;
    return HTCAPTION;
}

void SetFrameRegion(HWND hWnd, const CPaintManagerUI& pm, const RECT& inset) {
    if (IsIconic(hWnd)) return;
    RECT rc{};
    GetWindowRect(hWnd, &rc);
    // Window coordinates are moved to the origin because SetWindowRgn takes them relative to the
    // window. For example, 500×400 with the dialog inset {31,31,30,30} gives a round rectangle
    // from (31,31) to (470,370).
    OffsetRect(&rc, -rc.left, -rc.top);
    const SIZE corner = pm.GetRoundCorner();
    HRGN hRgn = CreateRoundRectRgn(rc.left + inset.left, rc.top + inset.top, rc.right - inset.right,
                                   rc.bottom - inset.bottom, corner.cx, corner.cy);
    SetWindowRgn(hWnd, hRgn, true);
    DeleteObject(hRgn);
}

bool AnswerNonClient(HWND hWnd, UINT uMsg, WPARAM wParam, LRESULT& result) {
    switch (uMsg) {
    case WM_NCACTIVATE:
        if (IsIconic(hWnd)) return false;
        // When deactivating (wParam 0), 1 lets the change go ahead. When activating, the value is
        // not used.
        result = wParam == 0 ? 1 : 0;
        return true;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        result = 0;
        return true;
    default:
        return false;
    }
}

void RefuseFocus(const TNotifyUI& setFocus) {
    if (!setFocus.pSender) return;
    // The event copies the notification's point and parameters, so the control handles the
    // kill-focus as if it came from the paint manager.
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = setFocus.pSender;
    event.dwTimestamp = GetTickCount();
    event.ptMouse = setFocus.ptMouse;
    event.wParam = setFocus.wParam;
    event.lParam = setFocus.lParam;
    setFocus.pSender->Event(event);
}

CShadowWnd* CreateShadowWindow(HWND hOwner, LPCTSTR pstrImage, int x, int y, int cx, int cy) {
    // Without a compositor a layered window is opaque: its clear parts would
    // show as a black frame around the dialog. The window goes without.
    if (!CanShowTranslucency()) return nullptr;
    // With nothrow, a failed allocation gives null instead of throwing.
    auto* shadow = new (std::nothrow) CShadowWnd(pstrImage);
    if (!shadow) return nullptr;
    if (!shadow->Create(hOwner, L"", kShadowStyle, kShadowExStyle, x, y, cx, cy)) {
        // A window that was never made does not delete its object.
        delete shadow;
        return nullptr;
    }
    return shadow;
}
