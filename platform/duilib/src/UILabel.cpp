/*
 * CLabelUI draws one block of text inside its item rectangle minus the text padding, with DT_
 * style flags, text colours and a font index. Most setters store a value and invalidate the
 * control. SetAttribute turns markup strings into those flags and values. EstimateSize can size
 * the width to the text when autocalcwidth is on.
 */
#include "duilib/UILabel.h"

#include "duilib/UIRender.h"

namespace DuiLib {

CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const { return L"LabelUI"; }

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Label") return this;
    return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
    m_uTextStyle = uStyle;
    Invalidate();
}
UINT CLabelUI::GetTextStyle() const { return m_uTextStyle; }
void CLabelUI::SetTextColor(DWORD c) {
    m_dwTextColor = c;
    Invalidate();
}
DWORD CLabelUI::GetTextColor() const { return m_dwTextColor; }
void CLabelUI::SetDisabledTextColor(DWORD c) {
    m_dwDisabledTextColor = c;
    Invalidate();
}
DWORD CLabelUI::GetDisabledTextColor() const { return m_dwDisabledTextColor; }
void CLabelUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}
int CLabelUI::GetFont() const { return m_iFont; }
RECT CLabelUI::GetTextPadding() const { return m_rcTextPadding; }
void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}
bool CLabelUI::IsShowHtml() const { return m_bShowHtml; }
void CLabelUI::SetShowHtml(bool b) {
    m_bShowHtml = b;
    Invalidate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    if (m_bAutoCalcWidth && m_pManager) {
        const SIZE text = CRenderEngine::GetTextSize(nullptr, m_pManager, m_sText, m_iFont, DT_SINGLELINE);
        // Width is text plus padding: text 60 wide with padding 4 and 4 gives 68. Height stays the
        // fixed height.
        return SIZE{text.cx + m_rcTextPadding.left + m_rcTextPadding.right, m_cxyFixed.cy};
    }
    return CControlUI::EstimateSize(szAvailable);
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    const CDuiString value(pstrValue);
    if (name == L"align") {
        // Keywords are searched as substrings in this order, so later ones win: "left center" ends
        // centred, and "vcenter" also matches "center".
        if (value.Find(L"left") >= 0) m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
        if (value.Find(L"center") >= 0) {
            m_uTextStyle &= ~(DT_LEFT | DT_RIGHT);
            m_uTextStyle |= DT_CENTER;
        }
        if (value.Find(L"right") >= 0) {
            m_uTextStyle &= ~(DT_LEFT | DT_CENTER);
            m_uTextStyle |= DT_RIGHT;
        }
        if (value.Find(L"top") >= 0) m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
        if (value.Find(L"vcenter") >= 0) {
            m_uTextStyle &= ~DT_BOTTOM;
            m_uTextStyle |= DT_VCENTER;
        }
        if (value.Find(L"bottom") >= 0) {
            m_uTextStyle &= ~DT_VCENTER;
            m_uTextStyle |= DT_BOTTOM;
        }
        Invalidate();
    } else if (name == L"valign") {
        // Vertical flags are cleared first, so an unknown value means top.
        m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
        if (value == L"center" || value == L"vcenter") m_uTextStyle |= DT_VCENTER;
        else if (value == L"bottom") m_uTextStyle |= DT_BOTTOM;
        Invalidate();
    } else if (name == L"endellipsis") {
        if (ParseBool(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
        else m_uTextStyle &= ~DT_END_ELLIPSIS;
        Invalidate();
    } else if (name == L"multiline" || name == L"wordbreak") {
        // Multiline switches the DT_SINGLELINE and DT_WORDBREAK pair together, so only one of the
        // two is ever set.
        if (ParseBool(pstrValue)) {
            m_uTextStyle &= ~DT_SINGLELINE;
            m_uTextStyle |= DT_WORDBREAK;
        } else {
            m_uTextStyle |= DT_SINGLELINE;
            m_uTextStyle &= ~DT_WORDBREAK;
        }
        Invalidate();
    } else if (name == L"font") {
        SetFont(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(pstrValue));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(ParseColor(pstrValue));
    } else if (name == L"textpadding") {
        SetTextPadding(ParseRect(pstrValue));
    } else if (name == L"showhtml") {
        SetShowHtml(ParseBool(pstrValue));
    } else if (name == L"autocalcwidth") {
        m_bAutoCalcWidth = ParseBool(pstrValue);
        // Changing auto width changes the estimated size, so the parent must lay out again.
        NeedParentUpdate();
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

RECT CLabelUI::GetTextRect() const {
    // Padding is subtracted and not clamped, so padding wider than the item gives an inverted
    // rectangle.
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    return rc;
}

void CLabelUI::PaintText(HDC hDC) {
    // Empty text draws nothing at all.
    if (m_sText.IsEmpty()) return;
    DWORD color = m_dwTextColor;
    // A colour of 0 means unset and falls back to the manager's default; disabled text uses the
    // disabled colour with its own fallback.
    if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
    if (!IsEnabled()) {
        color = m_dwDisabledTextColor;
        if (color == 0 && m_pManager) color = m_pManager->GetDefaultDisabledColor();
    }
    RECT rc = GetTextRect();
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

}  // namespace DuiLib
