#pragma once
// CMenuWnd: the popup menu of the main frame and of the tray ("MainWnd\Menu.xml",
// items added to its list "menu" in code). It keeps itself inside the work
// area of its screen (the screen without its panels) whenever its owner places
// or sizes it, lies on a shadow, and closes when an item is chosen, on Escape, and
// when the focus goes to any window but itself and its shadow. The chosen
// item's name goes to its owner (IDealNotify). It deletes itself when its
// window is destroyed. User-interface thread only.
#include "duilib/UIlib.h"
#include "frame/ShadowLink.h"

// The owner of a menu, told which item was chosen.
class IDealNotify {
public:
    // ownerControl is the control that opened the menu (null for a menu opened
    // by a window without controls); true when the name was recognised.
    virtual bool DealNotify(DuiLib::CControlUI* ownerControl, int menuType, const DuiLib::CDuiString& itemName) = 0;
    // The menu's window is going (chosen, dismissed, or destroyed with its
    // owner); its handle is still the menu's here and names nothing after.
    virtual void OnMenuGone(DuiLib::HWND menu) { (void)menu; }
    virtual ~IDealNotify() = default;
};

// WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW.
inline constexpr DuiLib::DWORD kMenuStyle = 0x96000000;
inline constexpr DuiLib::DWORD kMenuExStyle = 0x80;
inline constexpr int kMenuWidth = 168;
inline constexpr int kMenuItemHeight = 30;

class CMenuWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    CMenuWnd();

    // A menu of the frame: the owner window is the owner control's paint
    // window. Nothing (false) when the owner or the owner control is null.
    bool Init(IDealNotify* owner, int menuType, DuiLib::CControlUI* ownerControl, DuiLib::POINT pos);
    // A menu of a window without controls (the tray's hidden window).
    bool Init(IDealNotify* owner, int menuType, DuiLib::HWND ownerWnd, DuiLib::POINT pos);

    // Adds an item (a list label element set up from the attribute list) to
    // the list "menu"; null when there is no list.
    DuiLib::CListLabelElementUI* AddItem(DuiLib::LPCTSTR attributeList);
    DuiLib::CListUI* GetList() const { return m_pList; }
    DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
    CShadowWnd* GetShadow() const { return m_shadow.Get(); }
    // The work area of the window's screen (the primary one when it has
    // none): the screen's available area, without its panels.
    static DuiLib::RECT WorkArea(DuiLib::HWND window);

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"MenuWnd"; }
    DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    bool Open(DuiLib::HWND ownerWnd);
    DuiLib::LRESULT OnCreate();
    void PlaceInWorkArea();
    void KeepInWorkArea();

    DuiLib::CPaintManagerUI m_pm;
    CShadowLink m_shadow;  // the owner may destroy the shadow before the menu
    DuiLib::CListUI* m_pList = nullptr;
    IDealNotify* m_pOwner = nullptr;
    int m_menuType = 0;
    DuiLib::CControlUI* m_pOwnerControl = nullptr;
    DuiLib::POINT m_pos{0, 0};
};
