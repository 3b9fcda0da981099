#pragma once
// CScrollBarUI: the scroll bar of a container (vertical unless hor="true"):
// two optional end buttons, a rail and a thumb sized by the range. Dragging the
// thumb, clicking the rail or the buttons, and the wheel over the owner move
// the owner's scroll position.
#include "duilib/UIControl.h"

namespace DuiLib {

class CContainerUI;

class CScrollBarUI : public CControlUI {
public:
    CScrollBarUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CContainerUI* GetOwner() const;
    void SetOwner(CContainerUI* pOwner);
    void SetVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    void SetFocus() override;

    bool IsHorizontal() const;
    void SetHorizontal(bool bHorizontal = true);
    int GetScrollRange() const;
    void SetScrollRange(int nRange);
    int GetScrollPos() const;
    void SetScrollPos(int nPos);
    int GetLineSize() const;
    void SetLineSize(int nSize);
    bool GetShowButton1() const;
    void SetShowButton1(bool bShow);
    bool GetShowButton2() const;
    void SetShowButton2(bool bShow);
    // The thumb rectangle as last laid out (for tests and owners).
    RECT GetThumbRect() const;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

protected:
    void MoveOwnerTo(int nPos);

    CContainerUI* m_pOwner = nullptr;
    bool m_bHorizontal = false;
    int m_nRange = 100;
    int m_nScrollPos = 0;
    int m_nLineSize = 8;
    bool m_bShowButton1 = false;
    bool m_bShowButton2 = false;
    RECT m_rcButton1;
    RECT m_rcButton2;
    RECT m_rcThumb;
    POINT m_ptLastMouse;
    int m_nLastScrollPos = 0;
    UINT m_uButton1State = 0;
    UINT m_uButton2State = 0;
    UINT m_uThumbState = 0;
    CDuiString m_sBkImage2;
    CDuiString m_sButton1NormalImage, m_sButton1HotImage, m_sButton1PushedImage;
    CDuiString m_sButton2NormalImage, m_sButton2HotImage, m_sButton2PushedImage;
    CDuiString m_sThumbNormalImage, m_sThumbHotImage, m_sThumbPushedImage;
    CDuiString m_sRailNormalImage;
    DWORD m_dwThumbColor = 0xFFC0C0C0;
};

}  // namespace DuiLib
