#pragma once
// CContainerUI: a control holding other controls. The plain container gives
// each child the whole inner rectangle (inside the inset); the layouts below
// stack or tile them. A container may carry a vertical and a horizontal scroll
// bar ("vscrollbar", "hscrollbar"); scrolling moves the children.
#include <functional>
#include <vector>

#include "duilib/UIControl.h"

namespace DuiLib {

class CScrollBarUI;

class CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CControlUI* GetItemAt(int iIndex) const;
    int GetItemIndex(CControlUI* pControl) const;
    bool SetItemIndex(CControlUI* pControl, int iIndex);
    int GetCount() const;
    // The container takes ownership; false when pControl is null.
    virtual bool Add(CControlUI* pControl);
    virtual bool AddAt(CControlUI* pControl, int iIndex);
    // Removes and (with auto-destroy, the default) deletes the child; deletion
    // waits until the current message is handled when the tree is attached.
    virtual bool Remove(CControlUI* pControl);
    virtual bool RemoveAt(int iIndex);
    virtual void RemoveAll();
    bool IsAutoDestroy() const;
    void SetAutoDestroy(bool bAuto);

    virtual RECT GetInset() const;
    virtual void SetInset(RECT rcInset);
    virtual int GetChildPadding() const;
    virtual void SetChildPadding(int iPadding);
    virtual bool IsMouseChildEnabled() const;
    virtual void SetMouseChildEnabled(bool bEnable = true);

    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    void SetMouseEnabled(bool bEnable = true) override;

    void DoEvent(TEventUI& event) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
    void OnNativeLayout() override;

    CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

    // Scrolling: position and range in pixels.
    virtual SIZE GetScrollPos() const;
    virtual SIZE GetScrollRange() const;
    virtual void SetScrollPos(SIZE szPos);
    virtual void LineUp();
    virtual void LineDown();
    virtual void PageUp();
    virtual void PageDown();
    virtual void HomeUp();
    virtual void EndDown();
    virtual void LineLeft();
    virtual void LineRight();
    virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
    virtual CScrollBarUI* GetVerticalScrollBar() const;
    virtual CScrollBarUI* GetHorizontalScrollBar() const;

protected:
    // Places the children of a plain container in rc (the inner rectangle).
    virtual void SetFloatPos(int iIndex);
    // Shows, hides and sizes the scroll bars for content of cxRequired ×
    // cyRequired in the inner rectangle rc (scroll bars excluded).
    virtual void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
    // The vertical bar's part of ProcessScrollBar. With bInvalidate the bar and
    // the content placed again are repainted at once (a layout whose window
    // follows every scroll step); the plain containers repaint later.
    void ProcessVerticalScrollBar(RECT rc, int cyRequired, bool bInvalidate);
    // Calls place for each visible child that is not floating, in order, and
    // places the floating ones at their fixed positions on the way.
    void PlaceChildren(const std::function<void(CControlUI*)>& place);
    // The inner rectangle: the item rectangle less inset and visible scroll bars.
    RECT GetInnerRect() const;
    // SetPos of the horizontal (bVertical false) and vertical layouts: lines the
    // children up along one axis. Children with a fixed size along it keep it
    // (within their limits), the others share what is left; a child without a
    // fixed size across takes the whole inner rectangle's.
    void SetLinePos(RECT rc, bool bNeedInvalidate, bool bVertical);

    std::vector<CControlUI*> m_items;
    RECT m_rcInset;
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true;
    bool m_bMouseChildEnabled = true;
    // Set while a layout pass caused by the scroll bars is in progress.
    bool m_bScrollProcess = false;
    CScrollBarUI* m_pVerticalScrollBar = nullptr;
    CScrollBarUI* m_pHorizontalScrollBar = nullptr;
};

}  // namespace DuiLib
