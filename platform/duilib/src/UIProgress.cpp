/*
 * CProgressUI is a label that draws its fore image over a slice of its rectangle proportional to
 * the value's place between min and max. A horizontal bar fills from the left edge, and a vertical
 * one fills upward from the bottom. The slice is passed to DrawImage as a dest rectangle, plus a
 * matching source rectangle when the image is not stretched. Every setter repaints.
 */
#include "duilib/UIProgress.h"

#include <algorithm>

#include "duilib/UIBase.h"

namespace DuiLib {

// By default, the text is single-line and centred both ways.
CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER; }

LPCTSTR CProgressUI::GetClass() const { return L"ProgressUI"; }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Progress") return this;
    return CLabelUI::GetInterface(pstrName);
}

bool CProgressUI::IsHorizontal() const { return m_bHorizontal; }
void CProgressUI::SetHorizontal(bool b) {
    m_bHorizontal = b;
    Invalidate();
}
bool CProgressUI::IsStretchForeImage() const { return m_bStretchForeImage; }
void CProgressUI::SetStretchForeImage(bool b) {
    m_bStretchForeImage = b;
    Invalidate();
}
int CProgressUI::GetMinValue() const { return m_nMin; }
void CProgressUI::SetMinValue(int n) {
    m_nMin = n;
    Invalidate();
}
int CProgressUI::GetMaxValue() const { return m_nMax; }
void CProgressUI::SetMaxValue(int n) {
    m_nMax = n;
    Invalidate();
}
int CProgressUI::GetValue() const { return m_nValue; }
void CProgressUI::SetValue(int n) {
    // An unchanged value skips the repaint.
    if (n == m_nValue) return;
    m_nValue = n;
    Invalidate();
}
LPCTSTR CProgressUI::GetForeImage() const { return m_sForeImage; }
void CProgressUI::SetForeImage(LPCTSTR p) {
    m_sForeImage = p;
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"foreimage") SetForeImage(pstrValue);
    else if (name == L"hor") SetHorizontal(ParseBool(pstrValue));
    else if (name == L"min") SetMinValue(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"max") SetMaxValue(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"value") SetValue(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"isstretchfore") SetStretchForeImage(ParseBool(pstrValue));
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CProgressUI::PaintStatusImage(HDC hDC) {
    if (m_sForeImage.IsEmpty()) return;
    // A range of at least 1 prevents division by zero when max is not above min, and the upper
    // clamp bound max(min,max) keeps std::clamp valid when max is below min; for example, min 0,
    // max 200, value 50 and width 400 give part.right = 50*400/200 = 100.
    const int range = std::max(1, m_nMax - m_nMin);
    const int value = std::clamp(m_nValue, m_nMin, std::max(m_nMin, m_nMax)) - m_nMin;
    const int w = m_rcItem.right - m_rcItem.left;
    const int h = m_rcItem.bottom - m_rcItem.top;
    RECT part{0, 0, w, h};
    // The 64-bit product avoids int overflow for large values; vertically, height 100 with the
    // same numbers gives top = 100 - 50*100/200 = 50.
    if (m_bHorizontal) part.right = static_cast<LONG>(static_cast<long long>(value) * w / range);
    else part.top = h - static_cast<LONG>(static_cast<long long>(value) * h / range);
    // A value at or below min leaves the slice empty, so nothing is drawn.
    if (IsRectEmpty(&part)) return;
    CDuiString modify;
    // The slice is relative to the control's top-left corner; stretching squeezes the whole image
    // into it, while adding the same rect as source crops the image so it is revealed rather than
    // scaled.
    if (m_bStretchForeImage)
        modify.Format(L"dest='%d,%d,%d,%d'", part.left, part.top, part.right, part.bottom);
    else
        modify.Format(L"dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", part.left, part.top, part.right, part.bottom,
                      part.left, part.top, part.right, part.bottom);
    DrawImage(hDC, m_sForeImage, modify);
}

}  // namespace DuiLib
