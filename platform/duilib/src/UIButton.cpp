/*
 * Adds push-button behaviour to a label: mouse and key events set bits in m_uButtonState, and
 * painting reads those bits back to choose the image and text colour. A press inside the rectangle
 * sets pushed and captured. A move while captured turns pushed on or off depending on whether the
 * pointer is inside. A release clears both bits and activates only when it happens inside an
 * enabled button. Activate sends a "click" notification through the manager. Both paint methods
 * first refresh the focused bit from the control itself, and PaintStatusImage refreshes the
 * disabled bit too, so those bits follow IsFocused and IsEnabled rather than events.
 */
#include "duilib/UIButton.h"

#include "HotState.h"
#include "duilib/UIBase.h"
#include "duilib/UIRender.h"

namespace DuiLib {

// Until changed, the text is drawn on one line, centred both ways.
CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return L"ButtonUI"; }

// Answers "Button" itself and passes any other interface name on to the label chain, so a button
// also answers whatever CLabelUI answers.
LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Button") return this;
    return CLabelUI::GetInterface(pstrName);
}

// Takes tab stops only while keyboard input is enabled, and cursor requests only while the control
// is enabled.
UINT CButtonUI::GetControlFlags() const {
    return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

// The base Activate decides whether activation is allowed. The click is sent only when it succeeds
// and a manager is attached.
bool CButtonUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, L"click");
    return true;
}

// Disabling clears every state bit, so a button disabled mid-press is not left pushed, captured or
// hot when it is enabled again.
void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
    // While mouse input is off, mouse events go straight to the label, so they neither push nor
    // capture the button.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        Invalidate();
        break;
    case UIEVENT_KEYDOWN:
        // Space or Return activates at once with no pushed state shown, and the key is consumed
        // instead of reaching the label.
        if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
            Activate();
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        // A double click counts as a press. The event is consumed even when it lands outside the
        // button or the button is disabled.
        if (PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // Only a press that began on this button is tracked, and dragging back inside shows it
        // pushed again.
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
            else m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            // The click happens on release: pressing inside and releasing outside cancels it.
            if (PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) Activate();
        }
        return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
        // Entering and leaving are handled by detail::TrackHot, which is given this button's state
        // bits.
        detail::TrackHot(*this, event.Type, m_uButtonState);
        return;
    // Cursor requests are swallowed here and do not reach the label.
    case UIEVENT_SETCURSOR:
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

LPCTSTR CButtonUI::GetNormalImage() const { return m_sNormalImage; }
// Each image setter repaints so the new image shows at once; the colour setters below store the
// value without repainting.
void CButtonUI::SetNormalImage(LPCTSTR p) {
    m_sNormalImage = p;
    Invalidate();
}
LPCTSTR CButtonUI::GetHotImage() const { return m_sHotImage; }
void CButtonUI::SetHotImage(LPCTSTR p) {
    m_sHotImage = p;
    Invalidate();
}
LPCTSTR CButtonUI::GetPushedImage() const { return m_sPushedImage; }
void CButtonUI::SetPushedImage(LPCTSTR p) {
    m_sPushedImage = p;
    Invalidate();
}
LPCTSTR CButtonUI::GetFocusedImage() const { return m_sFocusedImage; }
void CButtonUI::SetFocusedImage(LPCTSTR p) {
    m_sFocusedImage = p;
    Invalidate();
}
LPCTSTR CButtonUI::GetDisabledImage() const { return m_sDisabledImage; }
void CButtonUI::SetDisabledImage(LPCTSTR p) {
    m_sDisabledImage = p;
    Invalidate();
}
LPCTSTR CButtonUI::GetHotForeImage() const { return m_sHotForeImage; }
void CButtonUI::SetHotForeImage(LPCTSTR p) {
    m_sHotForeImage = p;
    Invalidate();
}
void CButtonUI::SetHotBkColor(DWORD c) { m_dwHotBkColor = c; }
DWORD CButtonUI::GetHotBkColor() const { return m_dwHotBkColor; }
void CButtonUI::SetHotTextColor(DWORD c) { m_dwHotTextColor = c; }
DWORD CButtonUI::GetHotTextColor() const { return m_dwHotTextColor; }
void CButtonUI::SetPushedTextColor(DWORD c) { m_dwPushedTextColor = c; }
DWORD CButtonUI::GetPushedTextColor() const { return m_dwPushedTextColor; }
void CButtonUI::SetFocusedTextColor(DWORD c) { m_dwFocusedTextColor = c; }
DWORD CButtonUI::GetFocusedTextColor() const { return m_dwFocusedTextColor; }
UINT CButtonUI::GetButtonState() const { return m_uButtonState; }

SIZE CButtonUI::EstimateSize(SIZE szAvailable) { return CLabelUI::EstimateSize(szAvailable); }

// Maps layout attribute names onto the setters. The pushed fore image is stored directly, without
// a repaint, and unknown names fall through to the label.
void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"normalimage") SetNormalImage(pstrValue);
    else if (name == L"hotimage") SetHotImage(pstrValue);
    else if (name == L"pushedimage") SetPushedImage(pstrValue);
    else if (name == L"focusedimage") SetFocusedImage(pstrValue);
    else if (name == L"disabledimage") SetDisabledImage(pstrValue);
    else if (name == L"hotforeimage") SetHotForeImage(pstrValue);
    else if (name == L"pushedforeimage") m_sPushedForeImage = pstrValue;
    else if (name == L"hotbkcolor") SetHotBkColor(ParseColor(pstrValue));
    else if (name == L"hottextcolor") SetHotTextColor(ParseColor(pstrValue));
    else if (name == L"pushedtextcolor") SetPushedTextColor(ParseColor(pstrValue));
    else if (name == L"focusedtextcolor") SetFocusedTextColor(ParseColor(pstrValue));
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintText(HDC hDC) {
    // Empty text draws nothing, and the focus bit is then not refreshed here.
    if (m_sText.IsEmpty()) return;
    if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
    else m_uButtonState &= ~UISTATE_FOCUSED;
    // The colour is chosen by priority: disabled, then pushed, hot, focused, each used only when
    // its own colour is non-zero. Otherwise the label's text colour applies, or the manager's
    // default when that is 0. For example, a hot and focused button with hot colour 0 takes the
    // focused colour.
    DWORD color = m_dwTextColor;
    if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
    if (!IsEnabled()) {
        // A disabled button with no disabled colour of its own takes the manager's, or a fixed
        // colour when there is no manager.
        color = m_dwDisabledTextColor ? m_dwDisabledTextColor
                                      : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    } else if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) {
        color = m_dwPushedTextColor;
    } else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) {
        color = m_dwHotTextColor;
    } else if ((m_uButtonState & UISTATE_FOCUSED) && m_dwFocusedTextColor) {
        color = m_dwFocusedTextColor;
    }
    RECT rc = GetTextRect();
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

// Draws the image of the strongest state in the order disabled, pushed, hot, focused. A state
// image that is empty or fails to draw falls through to the normal image.
void CButtonUI::PaintStatusImage(HDC hDC) {
    if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
    else m_uButtonState &= ~UISTATE_FOCUSED;
    if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
    else m_uButtonState &= ~UISTATE_DISABLED;

    // The image of the state when there is one, else the normal image.
    if (m_uButtonState & UISTATE_DISABLED) {
        if (!m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    } else if (m_uButtonState & UISTATE_PUSHED) {
        if (!m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) {
            // The pushed fore image is drawn only over a pushed image that was drawn successfully.
            if (!m_sPushedForeImage.IsEmpty()) DrawImage(hDC, m_sPushedForeImage);
            return;
        }
    } else if (m_uButtonState & UISTATE_HOT) {
        // The hot background is filled before either the hot image or the fallback normal image,
        // so it shows under both.
        if (m_dwHotBkColor) CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwHotBkColor);
        if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) {
            if (!m_sHotForeImage.IsEmpty()) DrawImage(hDC, m_sHotForeImage);
            return;
        }
    } else if (m_uButtonState & UISTATE_FOCUSED) {
        if (!m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
    }
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
    // Any hot button that reaches this point gets the hot fore image over the normal one,
    // including one whose hot image is missing.
    if ((m_uButtonState & UISTATE_HOT) && !m_sHotForeImage.IsEmpty()) DrawImage(hDC, m_sHotForeImage);
}

}  // namespace DuiLib
