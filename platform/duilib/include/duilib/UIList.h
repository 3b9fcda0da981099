/*
 * Declares the list container and its element type; the two refer to each other. A CListUI is a
 * vertical layout whose children are elements, and it holds the current selection index and one
 * TListInfoUI of appearance settings. Each element keeps a pointer to its owning list and its own
 * position index, and tracks its selected state. The add and remove overrides, together with
 * Reindex, are the points where children and their indices change.
 */
#pragma once
// CListUI: a vertical list of elements (CListLabelElementUI) with shared item
// colours and text padding. A click on an element sends "itemclick" and then
// selects it, which sends "itemselect".
#include "duilib/UIVerticalLayout.h"

namespace DuiLib {

class CListLabelElementUI;

// Item appearance shared by all elements of a list.
struct TListInfoUI {
    // -1 selects the window's default font, matching the manager's font indexing.
    int nFont = -1;
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding;
    DWORD dwTextColor = 0xFF000000;
    DWORD dwBkColor = 0;
    DWORD dwSelectedTextColor = 0xFF000000;
    DWORD dwSelectedBkColor = 0xFFC1E3FF;
    DWORD dwHotTextColor = 0xFF000000;
    DWORD dwHotBkColor = 0xFFE9F5FF;
    DWORD dwDisabledTextColor = 0xFFCCCCCC;
    DWORD dwDisabledBkColor = 0xFFFFFFFF;
    CDuiString sBkImage;
    CDuiString sHotImage;
    CDuiString sSelectedImage;
    CDuiString sDisabledImage;
};

class CListUI : public CVerticalLayoutUI {
public:
    CListUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;

    int GetCurSel() const;
    // Takes the keyboard focus as well only when bTakeFocus is true; by default the selection
    // changes without moving focus.
    bool SelectItem(int iIndex, bool bTakeFocus = false);
    TListInfoUI* GetListInfo();
    bool IsHeaderVisible() const;
    void SetHeaderVisible(bool bVisible);

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    void Reindex();

    // -1 means nothing is selected, which is also the state of a new list.
    int m_iCurSel = -1;
    bool m_bHeaderVisible = true;
    TListInfoUI m_ListInfo;
};

class CListLabelElementUI : public CControlUI {
public:
    CListLabelElementUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    int GetIndex() const;
    void SetIndex(int iIndex);
    CListUI* GetOwner() const;
    void SetOwner(CListUI* pOwner);
    bool IsSelected() const;
    bool Select(bool bSelect = true);
    bool IsHot() const;

    void SetVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

protected:
    // -1 until SetIndex gives the element a position in its list.
    int m_iIndex = -1;
    bool m_bSelected = false;
    UINT m_uButtonState = 0;
    // Null until SetOwner links the element to a list.
    CListUI* m_pOwner = nullptr;
};

}  // namespace DuiLib
