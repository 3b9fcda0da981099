/*
 * Keeps a container's children stacked so that only the child at m_iCurSel is visible. Adding,
 * removing and selecting keep m_iCurSel naming the same child as indices shift. Selecting hides
 * every other child and sends "tabselect" with the new index as wParam and the old one as lParam.
 * A selection set before its child exists is held in m_iInitSel and applied when a child is added
 * at that index. Layout gives each child the whole inner rectangle, inset by its padding or cut to
 * its estimated size.
 */
#include "duilib/UITabLayout.h"

#include <algorithm>

namespace DuiLib {

CTabLayoutUI::CTabLayoutUI() = default;

LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"TabLayout") return this;
    return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    // The child added at the held initial index is selected only while nothing is selected; for
    // example, selectedid=2 on an empty layout shows the third child when it is added.
    if (m_iCurSel < 0 && iIndex == m_iInitSel) {
        m_iCurSel = iIndex;
        pControl->SetVisible(true);
    } else {
        // Inserting at or before the selection moves it right by one, so it still names the same
        // child.
        if (m_iCurSel >= 0 && iIndex <= m_iCurSel) ++m_iCurSel;
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl) {
    const int index = GetItemIndex(pControl);
    if (index < 0) return false;
    // Read before removal, because indices shift afterward.
    const bool wasSelected = index == m_iCurSel;
    if (!CContainerUI::RemoveAt(index)) return false;
    if (wasSelected) {
        m_iCurSel = -1;
        // The next child slides into the removed slot and is selected; if the last child was
        // removed, the new last one is selected instead (removing index 3 of 4 selects 2).
        if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1));
    } else if (index < m_iCurSel) {
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

int CTabLayoutUI::GetCurSel() const { return m_iCurSel; }

bool CTabLayoutUI::SelectItem(int iIndex) {
    if (iIndex < 0 || iIndex >= GetCount()) return false;
    // Reselecting a child that is already shown returns early and sends nothing. If that child was
    // hidden, the loop below shows it again.
    if (iIndex == m_iCurSel && GetItemAt(iIndex)->IsVisible()) return true;
    const int old = m_iCurSel;
    m_iCurSel = iIndex;
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
    NeedParentUpdate();
    if (m_pManager) {
        m_pManager->SetFocus(nullptr);
        m_pManager->SendNotify(this, L"tabselect", static_cast<WPARAM>(m_iCurSel), static_cast<LPARAM>(old));
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) { return SelectItem(GetItemIndex(pControl)); }

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CDuiString(pstrName) == L"selectedid") {
        const int index = static_cast<int>(std::wcstol(pstrValue, nullptr, 10));
        // An index that already exists is selected now, and a larger one waits for AddAt. A
        // negative index fails the range check in SelectItem and selects nothing.
        if (index < GetCount()) SelectItem(index);
        else m_iInitSel = index;
    } else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = GetInnerRect();
    PlaceChildren([&](CControlUI* c) {
        const RECT pad = c->GetPadding();
        RECT rcCtrl{rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
        const SIZE sz = c->EstimateSize(SIZE{rc.right - rc.left, rc.bottom - rc.top});
        if (sz.cx > 0) rcCtrl.right = rcCtrl.left + sz.cx;
        if (sz.cy > 0) rcCtrl.bottom = rcCtrl.top + sz.cy;
        c->SetPos(rcCtrl, false);
    });
}

}  // namespace DuiLib
