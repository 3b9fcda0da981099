#pragma once
// CShadowLink: a framed window's hold on its drop shadow (CShadowWnd). The
// shadow is made before the window, so it lies below it; it then follows the
// window's size and place and goes when the window closes or is destroyed.
//
// The shadow deletes itself with its window, and the owner they share may
// destroy it before the framed window (it made the shadow first): the link
// keeps the shadow's window too and treats a shadow whose window is gone as
// none. User-interface thread only.
#include "duilib/UIlib.h"

class CShadowWnd;

class CShadowLink {
public:
    CShadowLink() = default;
    // A framed window object that goes while its window is still open hears no
    // WM_DESTROY: its shadow goes with the link rather than stay on the screen.
    ~CShadowLink();
    CShadowLink(const CShadowLink&) = delete;
    CShadowLink& operator=(const CShadowLink&) = delete;

    // Makes the shadow under hOwner unless there is one; none where the screen
    // cannot show translucency (see CreateShadowWindow).
    void Make(DuiLib::HWND hOwner, DuiLib::LPCTSTR pstrImage, int x = 0, int y = 0, int cx = 0, int cy = 0);
    // The shadow, or null when there is none or its window is gone.
    CShadowWnd* Get() const;
    // WM_KILLFOCUS of the framed window hOwner: true when the focus is not
    // lost, with result the message's answer. Focus moving to the window
    // itself is ignored; focus moving onto the shadow (a click on its margin)
    // comes back to the window after the default processing.
    bool KeepsFocus(DuiLib::HWND hOwner, DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                    DuiLib::LRESULT& result) const;

    // The framed window closes (WM_CLOSE): the shadow closes too, hidden at
    // once when hide is set, and then goes by itself.
    void CloseWithOwner(bool hide);
    // The framed window was destroyed without closing (WM_DESTROY), or was
    // never made: the shadow goes now rather than stay on the screen.
    void Destroy();
    // The shadow takes hWnd's size (WM_SIZE) or place (WM_MOVE).
    void FollowSize(DuiLib::HWND hWnd) const;
    void FollowMove(DuiLib::HWND hWnd) const;

private:
    CShadowWnd* m_pShadowWnd = nullptr;  // deletes itself with its window
    DuiLib::HWND m_hShadow = nullptr;
};
