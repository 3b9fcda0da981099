/*
 * COptionUI is a button that keeps its own selected flag. It mirrors that flag into the
 * UISTATE_SELECTED bit of its button state. With a group name, it registers with its paint
 * manager's option group, and selecting one member clears every other selected member.
 * Registration follows the manager: SetManager with bInit, or SetGroup while attached, adds it to
 * the group, while detaching, renaming or destruction removes it. Painting and text drawing swap
 * in the selected image, background and text colour while selected, and otherwise fall back to the
 * button's own painting.
 */
#include "duilib/UIOption.h"

#include "duilib/UIRender.h"

namespace DuiLib {

COptionUI::COptionUI() = default;

COptionUI::~COptionUI() {
    // Unregistering here keeps the manager's group list from holding a destroyed control, since
    // Selected walks that list and calls GetInterface on each member.
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const { return L"OptionUI"; }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Option") return this;
    return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // This leaves the old manager's group while m_pManager still names it, before the base call
    // rebinds the control to the new manager.
    if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty())
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    CButtonUI::SetManager(pManager, pParent, bInit);
    // Group registration happens only on the initialising pass and only when a manager and a group
    // name are both present.
    if (bInit && pManager && !m_sGroupName.IsEmpty()) pManager->AddOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetGroup() const { return m_sGroupName; }

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
    const CDuiString group(pStrGroupName);
    // Setting the same name returns early, so the control is not removed from and re-added to the
    // same group.
    if (group == m_sGroupName) return;
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = group;
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
}

bool COptionUI::IsSelected() const { return m_bSelected; }

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
    // The early return on an unchanged value sends no notification, and it also ends the recursion
    // when another member clears this option.
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    if (m_bSelected) m_uButtonState |= UISTATE_SELECTED;
    else m_uButtonState &= ~UISTATE_SELECTED;
    // Clearing runs only when selecting, so deselecting an option can leave its group with nothing
    // selected.
    if (m_pManager && !m_sGroupName.IsEmpty() && m_bSelected) {
        // One selected option per group: the others are cleared first.
        for (CControlUI* c : m_pManager->GetOptionGroup(m_sGroupName)) {
            // Members that are not options yield null from GetInterface and are skipped, as are
            // this control and members already cleared.
            auto* other = static_cast<COptionUI*>(c->GetInterface(L"Option"));
            if (other && other != this && other->IsSelected()) other->Selected(false, bTriggerEvent);
        }
    }
    // The notification follows the group clearing, so a handler sees at most one selected member;
    // each cleared member has already sent its own "selectchanged" when bTriggerEvent is set.
    if (bTriggerEvent && m_pManager) m_pManager->SendNotify(this, L"selectchanged");
    Invalidate();
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    // A grouped option only ever selects on activation, so clicking the selected radio keeps it
    // selected; an ungrouped one toggles like a checkbox.
    if (!m_sGroupName.IsEmpty()) Selected(true);
    else Selected(!m_bSelected);
    return true;
}

void COptionUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // While disabled, the hot and pushed bits are dropped and only the selected bit survives.
    if (!IsEnabled()) m_uButtonState = m_bSelected ? UISTATE_SELECTED : 0;
}

LPCTSTR COptionUI::GetSelectedImage() const { return m_sSelectedImage; }
void COptionUI::SetSelectedImage(LPCTSTR p) {
    m_sSelectedImage = p;
    Invalidate();
}
LPCTSTR COptionUI::GetSelectedHotImage() const { return m_sSelectedHotImage; }
void COptionUI::SetSelectedHotImage(LPCTSTR p) {
    m_sSelectedHotImage = p;
    Invalidate();
}
void COptionUI::SetSelectedTextColor(DWORD c) { m_dwSelectedTextColor = c; }
DWORD COptionUI::GetSelectedTextColor() const { return m_dwSelectedTextColor; }
void COptionUI::SetSelectedBkColor(DWORD c) { m_dwSelectedBkColor = c; }
DWORD COptionUI::GetSelectBkColor() const { return m_dwSelectedBkColor; }

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    // The "selected" attribute changes state without sending "selectchanged".
    if (name == L"group") SetGroup(pstrValue);
    else if (name == L"selected") Selected(ParseBool(pstrValue), false);
    else if (name == L"selectedimage") SetSelectedImage(pstrValue);
    else if (name == L"selectedhotimage") SetSelectedHotImage(pstrValue);
    else if (name == L"selectedtextcolor") SetSelectedTextColor(ParseColor(pstrValue));
    else if (name == L"selectedbkcolor") SetSelectedBkColor(ParseColor(pstrValue));
    else CButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintStatusImage(HDC hDC) {
    if (m_bSelected) {
        m_uButtonState |= UISTATE_SELECTED;
        // A zero colour means no selected background fill.
        if (m_dwSelectedBkColor) CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwSelectedBkColor);
        // The hot-selected image is tried first and then the plain selected image; the base
        // painting runs only when neither draws.
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty() && DrawImage(hDC, m_sSelectedHotImage))
            return;
        if (!m_sSelectedImage.IsEmpty() && DrawImage(hDC, m_sSelectedImage)) return;
    } else {
        m_uButtonState &= ~UISTATE_SELECTED;
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
    // The selected colour temporarily replaces both normal and hot text colours so the base
    // drawing uses it in either state, and both are restored afterwards; disabled or zero-colour
    // cases use the base colours.
    if (m_bSelected && m_dwSelectedTextColor && IsEnabled()) {
        const DWORD saved = m_dwTextColor;
        const DWORD savedHot = m_dwHotTextColor;
        m_dwTextColor = m_dwSelectedTextColor;
        m_dwHotTextColor = m_dwSelectedTextColor;
        CButtonUI::PaintText(hDC);
        m_dwTextColor = saved;
        m_dwHotTextColor = savedHot;
        return;
    }
    CButtonUI::PaintText(hDC);
}

}  // namespace DuiLib
