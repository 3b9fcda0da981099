/*
 * CListUI is a vertical layout that keeps the selected index in m_iCurSel and a shared item style
 * in m_ListInfo. CListLabelElementUI items get their owner and position index from the list, and
 * read colours, images, font and padding from the owner when painting. Insertions and removals
 * shift the selection and reindex the items. Selection is kept in sync both ways: SelectItem calls
 * Select on the elements, and Select(true) calls back into SelectItem; the early returns on an
 * unchanged index or state end that loop. Up and down keys move to the next item that accepts
 * selection.
 */
#include "duilib/UIList.h"

#include <algorithm>

#include "duilib/UIBase.h"
#include "duilib/UIRender.h"

namespace DuiLib {

namespace {
CListLabelElementUI* AsElement(CControlUI* c) {
    // Children that are not list elements give null: they are laid out but get no owner or index.
    return c ? static_cast<CListLabelElementUI*>(c->GetInterface(L"ListLabelElement")) : nullptr;
}
}  // namespace

// --- CListUI ------------------------------------------------------------------------

CListUI::CListUI() = default;

LPCTSTR CListUI::GetClass() const { return L"ListUI"; }

LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"List") return this;
    return CVerticalLayoutUI::GetInterface(pstrName);
}

UINT CListUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

bool CListUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CVerticalLayoutUI::AddAt(pControl, iIndex)) return false;
    if (CListLabelElementUI* e = AsElement(pControl)) e->SetOwner(this);
    // Inserting at or before the selection shifts it: selection 2, insert at 2, selection becomes
    // 3.
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    Reindex();
    return true;
}

bool CListUI::Remove(CControlUI* pControl) { return RemoveAt(GetItemIndex(pControl)); }

bool CListUI::RemoveAt(int iIndex) {
    if (!GetItemAt(iIndex)) return false;
    // The owner is cleared before removal, so a removed element no longer calls back into the
    // list.
    if (CListLabelElementUI* e = AsElement(GetItemAt(iIndex))) e->SetOwner(nullptr);
    if (!CVerticalLayoutUI::RemoveAt(iIndex)) return false;
    // Removing the selected item leaves no selection and sends no notification; removing an
    // earlier item shifts the index down by one.
    if (iIndex == m_iCurSel) m_iCurSel = -1;
    else if (iIndex < m_iCurSel) --m_iCurSel;
    Reindex();
    return true;
}

void CListUI::RemoveAll() {
    m_iCurSel = -1;
    CVerticalLayoutUI::RemoveAll();
}

void CListUI::Reindex() {
    // Each element's index is its position among all children, counting children that are not
    // elements.
    for (int i = 0; i < GetCount(); ++i)
        if (CListLabelElementUI* e = AsElement(GetItemAt(i))) e->SetIndex(i);
}

int CListUI::GetCurSel() const { return m_iCurSel; }

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
    // Reselecting the current index is a no-op that sends no notification.
    if (iIndex == m_iCurSel) return true;
    const int old = m_iCurSel;
    if (CListLabelElementUI* e = AsElement(GetItemAt(old))) e->Select(false);
    // A negative index clears the selection and returns false; the old element has already been
    // deselected.
    if (iIndex < 0) {
        m_iCurSel = -1;
        return false;
    }
    CListLabelElementUI* e = AsElement(GetItemAt(iIndex));
    // A missing, hidden or disabled target leaves no selection, because the old item was
    // deselected above.
    if (!e || !e->IsVisible() || !e->IsEnabled()) {
        m_iCurSel = -1;
        return false;
    }
    // m_iCurSel is set before Select(true) so that the element's callback into SelectItem sees an
    // equal index and returns at once.
    m_iCurSel = iIndex;
    e->Select(true);
    if (bTakeFocus) e->SetFocus();
    // wParam carries the new index and lParam the previous one, which may be -1.
    if (m_pManager) m_pManager->SendNotify(this, L"itemselect", static_cast<WPARAM>(iIndex), static_cast<LPARAM>(old));
    return true;
}

TListInfoUI* CListUI::GetListInfo() { return &m_ListInfo; }
bool CListUI::IsHeaderVisible() const { return m_bHeaderVisible; }
void CListUI::SetHeaderVisible(bool b) { m_bHeaderVisible = b; }

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_KEYDOWN) {
        if (event.chKey == VK_UP) {
            // Items that refuse are skipped. From no selection, Up does nothing and Down starts at
            // 0; a refusal along the way clears the selection.
            for (int i = m_iCurSel - 1; i >= 0; --i)
                if (SelectItem(i, true)) break;
            return;
        }
        if (event.chKey == VK_DOWN) {
            for (int i = m_iCurSel + 1; i < GetCount(); ++i)
                if (SelectItem(i, true)) break;
            return;
        }
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    const CDuiString value(pstrValue);
    TListInfoUI& info = m_ListInfo;
    // The header is hidden only for the exact value "hidden".
    if (name == L"header") SetHeaderVisible(value != L"hidden");
    else if (name == L"itemfont") info.nFont = static_cast<int>(std::wcstol(pstrValue, nullptr, 10));
    else if (name == L"itemalign") {
        // Horizontal flags are reset first, so an unknown value means left.
        info.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (value == L"center") info.uTextStyle |= DT_CENTER;
        else if (value == L"right") info.uTextStyle |= DT_RIGHT;
    } else if (name == L"itemendellipsis") {
        if (ParseBool(pstrValue)) info.uTextStyle |= DT_END_ELLIPSIS;
        else info.uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == L"itemtextpadding") info.rcTextPadding = ParseRect(pstrValue);
    else if (name == L"itemtextcolor") info.dwTextColor = ParseColor(pstrValue);
    else if (name == L"itembkcolor") info.dwBkColor = ParseColor(pstrValue);
    else if (name == L"itembkimage") info.sBkImage = value;
    else if (name == L"itemselectedtextcolor") info.dwSelectedTextColor = ParseColor(pstrValue);
    else if (name == L"itemselectedbkcolor") info.dwSelectedBkColor = ParseColor(pstrValue);
    else if (name == L"itemselectedimage") info.sSelectedImage = value;
    else if (name == L"itemhottextcolor") info.dwHotTextColor = ParseColor(pstrValue);
    else if (name == L"itemhotbkcolor") info.dwHotBkColor = ParseColor(pstrValue);
    else if (name == L"itemhotimage") info.sHotImage = value;
    else if (name == L"itemdisabledtextcolor") info.dwDisabledTextColor = ParseColor(pstrValue);
    else if (name == L"itemdisabledbkcolor") info.dwDisabledBkColor = ParseColor(pstrValue);
    else if (name == L"itemdisabledimage") info.sDisabledImage = value;
    else CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
    // Every attribute, including those passed to the base class, invalidates the list.
    Invalidate();
}

// --- CListLabelElementUI ---------------------------------------------------------------

CListLabelElementUI::CListLabelElementUI() = default;

LPCTSTR CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
    const CDuiString name(pstrName);
    if (name == L"ListLabelElement" || name == L"ListItem") return this;
    return CControlUI::GetInterface(pstrName);
}

// Asking for Return lets the Enter key reach DoEvent, where it activates the item.
UINT CListLabelElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }
int CListLabelElementUI::GetIndex() const { return m_iIndex; }
void CListLabelElementUI::SetIndex(int i) { m_iIndex = i; }
CListUI* CListLabelElementUI::GetOwner() const { return m_pOwner; }
void CListLabelElementUI::SetOwner(CListUI* pOwner) { m_pOwner = pOwner; }
bool CListLabelElementUI::IsSelected() const { return m_bSelected; }
bool CListLabelElementUI::IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }

bool CListLabelElementUI::Select(bool bSelect) {
    if (!IsEnabled()) return false;
    if (bSelect == m_bSelected) return true;
    m_bSelected = bSelect;
    // Selecting from the item side informs the owner, which then deselects the previous item and
    // sends "itemselect".
    if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex);
    Invalidate();
    return true;
}

void CListLabelElementUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    // Hiding the selected item clears the list's selection through SelectItem(-1).
    if (!IsVisible() && m_bSelected) {
        m_bSelected = false;
        if (m_pOwner) m_pOwner->SelectItem(-1);
    }
}

void CListLabelElementUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled()) m_uButtonState = 0;
}

bool CListLabelElementUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, L"itemactivate");
    return true;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        // With mouse input disabled, mouse events go to the owner list so it can still handle
        // them.
        if (m_pOwner) m_pOwner->DoEvent(event);
        else CControlUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (IsEnabled()) {
            // Pressing only marks the item pushed and captured; the click is decided on release.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) Activate();
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            // A release outside the item cancels the click, and only clears the pushed state.
            if (IsEnabled() && PtInRect(&m_rcItem, event.ptMouse)) {
                // The click first, then the selection that follows it.
                if (m_pManager) m_pManager->SendNotify(this, L"itemclick");
                Select();
            }
        }
        return;
    case UIEVENT_KEYDOWN:
        if (event.chKey == VK_RETURN && IsEnabled()) {
            Activate();
            return;
        }
        break;
    case UIEVENT_MOUSEMOVE:
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        break;
    }
    // Events not handled here, such as Up and Down keys, go to the owner list.
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CControlUI::DoEvent(event);
}

SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
    // A fixed height, or having no manager, returns the fixed size as it is.
    if (m_cxyFixed.cy > 0 || !m_pManager) return m_cxyFixed;
    const int font = m_pOwner ? m_pOwner->GetListInfo()->nFont : -1;
    const SIZE text = CRenderEngine::GetTextSize(nullptr, m_pManager, L"Ag", font, DT_SINGLELINE);
    (void)szAvailable;
    // Height is the height of sample text in the list's item font plus 8, so a 16-pixel line gives
    // 24; width stays the fixed width.
    return SIZE{m_cxyFixed.cx, text.cy + 8};
}

void CListLabelElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CDuiString(pstrName) == L"selected") Select(ParseBool(pstrValue));
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
    TListInfoUI fallback;
    // Without an owner, a default-constructed style is used.
    const TListInfoUI& info = m_pOwner ? *m_pOwner->GetListInfo() : fallback;
    DWORD bk = info.dwBkColor;
    DWORD text = info.dwTextColor;
    const CDuiString* image = &info.sBkImage;
    // State priority is disabled, then selected, then hot, then normal.
    if (!IsEnabled()) {
        bk = info.dwDisabledBkColor;
        text = info.dwDisabledTextColor;
        image = &info.sDisabledImage;
    } else if (m_bSelected) {
        bk = info.dwSelectedBkColor;
        text = info.dwSelectedTextColor;
        image = &info.sSelectedImage;
    } else if (m_uButtonState & UISTATE_HOT) {
        bk = info.dwHotBkColor;
        text = info.dwHotTextColor;
        image = &info.sHotImage;
    }
    // The list's item colour and image are painted first; the element's own background colour and
    // image are painted over them.
    if (bk) CRenderEngine::DrawColor(hDC, m_rcPaint, bk);
    if (!image->IsEmpty()) DrawImage(hDC, *image);
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    if (!m_sText.IsEmpty()) {
        RECT rc = m_rcItem;
        rc.left += info.rcTextPadding.left;
        rc.right -= info.rcTextPadding.right;
        rc.top += info.rcTextPadding.top;
        rc.bottom -= info.rcTextPadding.bottom;
        // Text uses the list's item padding, font and style flags, not the element's own.
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, text, info.nFont, info.uTextStyle);
    }
    PaintBorder(hDC);
}

}  // namespace DuiLib
