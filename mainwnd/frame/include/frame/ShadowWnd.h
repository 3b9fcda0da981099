#pragma once
// CShadowWnd: the layered drop-shadow window that lies under a framed dialog
// (or a popup menu) and follows it. It draws one nine-grid image description
// stretched to its size, and only after it was resized (dirty flag, checked
// every 10 ms by timer 9000), so a move carries the composed shadow along.
//
// Ownership: once its window exists the object owns itself and is deleted when
// its window is destroyed; the dialog keeps a plain pointer and never deletes it.
// User-interface thread only.
#include "duilib/UIlib.h"

// The shadow of dialogs and the shadow of popup menus.
inline constexpr const wchar_t* kShadowImageDialog = L"file='MainWnd\\bk_shadow.png' corner='36,36,36,36'";
inline constexpr const wchar_t* kShadowImageMenu = L"file='MainWnd\\bk_menu.png' corner='15,15,15,15'";

// Window styles of the shadow: WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS and
// WS_EX_LAYERED | WS_EX_TOOLWINDOW.
inline constexpr DuiLib::DWORD kShadowStyle = 0x94000000;
inline constexpr DuiLib::DWORD kShadowExStyle = 0x80080;
inline constexpr DuiLib::UINT_PTR kShadowTimerId = 9000;

class CShadowWnd : public DuiLib::CWindowWnd {
public:
    // The tray's menu shadow is made without an image argument: the menu's.
    explicit CShadowWnd(DuiLib::LPCTSTR pstrImage = kShadowImageMenu);

    // Repaints the layered shadow at the window's size; nothing without an image.
    void RefreshShadow();
    bool IsDirty() const { return m_bDirty; }
    const DuiLib::CDuiString& GetImage() const { return m_sImage; }

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override;
    DuiLib::UINT GetClassStyle() const override;
    DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    DuiLib::CPaintManagerUI m_pm;  // loads and draws the image only; never attached
    const DuiLib::CDuiString m_sImage;
    bool m_bDirty = false;
};
