/*
 * CScrollBarUI draws a scroll bar made of two end buttons, a rail and a thumb, all laid out by
 * SetPos from the range and the position. Mouse input turns into position requests through
 * MoveOwnerTo. With an owner, that updates the owning container's scroll position on one axis.
 * Without one, it moves the bar itself and sends "scroll". Painting picks each part's image by its
 * pushed or hot state, and falls back to the normal image and then, for the thumb, to a rounded
 * rectangle in the thumb colour.
 */
#include "duilib/UIScrollBar.h"

#include <algorithm>

#include "duilib/UIBase.h"
#include "duilib/UIContainer.h"
#include "duilib/UIRender.h"

namespace DuiLib {

CScrollBarUI::CScrollBarUI() {
    // The default thickness is 16 pixels in both directions.
    m_cxyFixed = SIZE{16, 16};
    m_ptLastMouse = POINT{};
}

LPCTSTR CScrollBarUI::GetClass() const { return L"ScrollBarUI"; }

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"ScrollBar") return this;
    return CControlUI::GetInterface(pstrName);
}

CContainerUI* CScrollBarUI::GetOwner() const { return m_pOwner; }
void CScrollBarUI::SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }

void CScrollBarUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    m_bVisible = bVisible;
    // The flag is set directly instead of through the base setter, and hiding also drops the focus
    // flag.
    if (m_bFocused) m_bFocused = false;
}

void CScrollBarUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // A disabled bar clears all button and thumb states so nothing is drawn pushed or hot.
    if (!IsEnabled()) m_uButton1State = m_uButton2State = m_uThumbState = 0;
}

void CScrollBarUI::SetFocus() {
    // The owner takes the focus in its place.
    if (m_pOwner) m_pOwner->SetFocus();
    else CControlUI::SetFocus();
}

bool CScrollBarUI::IsHorizontal() const { return m_bHorizontal; }
void CScrollBarUI::SetHorizontal(bool b) {
    m_bHorizontal = b;
    // A change of orientation makes the owner, or else the parent, lay out again.
    if (m_pOwner) m_pOwner->NeedUpdate();
    else NeedParentUpdate();
}
int CScrollBarUI::GetScrollRange() const { return m_nRange; }
void CScrollBarUI::SetScrollRange(int nRange) {
    // A negative range becomes 0, the position is clamped into the new range, and the geometry is
    // rebuilt.
    nRange = std::max(0, nRange);
    if (m_nRange == nRange) return;
    m_nRange = nRange;
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nRange);
    SetPos(m_rcItem, true);
}
int CScrollBarUI::GetScrollPos() const { return m_nScrollPos; }
void CScrollBarUI::SetScrollPos(int nPos) {
    // The position is clamped to 0..range, and an unchanged result skips the relayout.
    nPos = std::clamp(nPos, 0, m_nRange);
    if (m_nScrollPos == nPos) return;
    m_nScrollPos = nPos;
    SetPos(m_rcItem, true);
}
int CScrollBarUI::GetLineSize() const { return m_nLineSize; }
// A step of at least 1 makes every button click move the position.
void CScrollBarUI::SetLineSize(int n) { m_nLineSize = std::max(1, n); }
bool CScrollBarUI::GetShowButton1() const { return m_bShowButton1; }
void CScrollBarUI::SetShowButton1(bool b) {
    m_bShowButton1 = b;
    SetPos(m_rcItem);
}
bool CScrollBarUI::GetShowButton2() const { return m_bShowButton2; }
void CScrollBarUI::SetShowButton2(bool b) {
    m_bShowButton2 = b;
    SetPos(m_rcItem);
}
RECT CScrollBarUI::GetThumbRect() const { return m_rcThumb; }

// For example, a vertical item 16 wide and 200 tall with both buttons gives buttons 0..16 and
// 184..200 and a rail of 168; range 336 gives a thumb of max(16, 168*168/504) = 56, and position
// 168 gives offset (168-56)*168/336 = 56, so the thumb spans 72..128.
void CScrollBarUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = m_rcItem;
    if (m_bHorizontal) {
        const int cy = rc.bottom - rc.top;
        // A hidden button collapses to a zero-width rect at its edge, so the rail takes its space.
        m_rcButton1 = m_bShowButton1 ? RECT{rc.left, rc.top, rc.left + cy, rc.bottom} : RECT{rc.left, rc.top, rc.left, rc.bottom};
        m_rcButton2 = m_bShowButton2 ? RECT{rc.right - cy, rc.top, rc.right, rc.bottom} : RECT{rc.right, rc.top, rc.right, rc.bottom};
        const int rail = m_rcButton2.left - m_rcButton1.right;
        const int total = rail + m_nRange;
        // The thumb is never thinner than the bar and never longer than the rail; with range 0 it
        // fills the rail with offset 0.
        int thumb = total > 0 ? std::max(cy, rail * rail / std::max(1, total)) : rail;
        thumb = std::min(thumb, rail);
        const int offset = m_nRange > 0 ? (rail - thumb) * m_nScrollPos / m_nRange : 0;
        m_rcThumb = RECT{m_rcButton1.right + offset, rc.top, m_rcButton1.right + offset + thumb, rc.bottom};
    } else {
        const int cx = rc.right - rc.left;
        m_rcButton1 = m_bShowButton1 ? RECT{rc.left, rc.top, rc.right, rc.top + cx} : RECT{rc.left, rc.top, rc.right, rc.top};
        m_rcButton2 = m_bShowButton2 ? RECT{rc.left, rc.bottom - cx, rc.right, rc.bottom} : RECT{rc.left, rc.bottom, rc.right, rc.bottom};
        const int rail = m_rcButton2.top - m_rcButton1.bottom;
        const int total = rail + m_nRange;
        int thumb = total > 0 ? std::max(cx, rail * rail / std::max(1, total)) : rail;
        thumb = std::min(thumb, rail);
        const int offset = m_nRange > 0 ? (rail - thumb) * m_nScrollPos / m_nRange : 0;
        m_rcThumb = RECT{rc.left, m_rcButton1.bottom + offset, rc.right, m_rcButton1.bottom + offset + thumb};
    }
}

void CScrollBarUI::MoveOwnerTo(int nPos) {
    // The request is clamped first; with an owner, only this bar's axis of the owner's scroll
    // position changes.
    nPos = std::clamp(nPos, 0, m_nRange);
    if (m_pOwner) {
        SIZE s = m_pOwner->GetScrollPos();
        if (m_bHorizontal) s.cx = nPos;
        else s.cy = nPos;
        m_pOwner->SetScrollPos(s);
    } else {
        SetScrollPos(nPos);
        if (m_pManager) m_pManager->SendNotify(this, L"scroll");
    }
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    // When mouse input is off, mouse events pass to the owner unhandled.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner) m_pOwner->DoEvent(event);
        else CControlUI::DoEvent(event);
        return;
    }
    const POINT pt = event.ptMouse;
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (!IsEnabled()) return;
        // The press point and position are saved as the drag origin for thumb moves.
        m_ptLastMouse = pt;
        m_nLastScrollPos = m_nScrollPos;
        if (PtInRect(&m_rcButton1, pt)) {
            m_uButton1State |= UISTATE_PUSHED;
            MoveOwnerTo(m_nScrollPos - m_nLineSize);
        } else if (PtInRect(&m_rcButton2, pt)) {
            m_uButton2State |= UISTATE_PUSHED;
            MoveOwnerTo(m_nScrollPos + m_nLineSize);
        } else if (PtInRect(&m_rcThumb, pt)) {
            m_uThumbState |= UISTATE_CAPTURED | UISTATE_PUSHED;
        } else {
            // A click on the rail pages towards the click.
            const RECT& rc = m_rcItem;
            // A page is the bar's full length, buttons included, not just the rail.
            const int page = m_bHorizontal ? (rc.right - rc.left) : (rc.bottom - rc.top);
            const bool before = m_bHorizontal ? pt.x < m_rcThumb.left : pt.y < m_rcThumb.top;
            MoveOwnerTo(m_nScrollPos + (before ? -page : page));
        }
        Invalidate();
        return;
    case UIEVENT_BUTTONUP:
        m_uButton1State &= ~UISTATE_PUSHED;
        m_uButton2State &= ~UISTATE_PUSHED;
        m_uThumbState &= ~(UISTATE_CAPTURED | UISTATE_PUSHED);
        Invalidate();
        return;
    case UIEVENT_MOUSEMOVE:
        // The thumb's travel maps onto the whole range from the saved origin, so rounding does not
        // accumulate; with rail 168, thumb 56 and range 336, a 28-pixel move adds 28*336/112 = 84.
        if (m_uThumbState & UISTATE_CAPTURED) {
            const int rail = m_bHorizontal ? (m_rcButton2.left - m_rcButton1.right) : (m_rcButton2.top - m_rcButton1.bottom);
            const int thumb = m_bHorizontal ? (m_rcThumb.right - m_rcThumb.left) : (m_rcThumb.bottom - m_rcThumb.top);
            // Clamping to 1 avoids division by zero when the thumb fills the rail.
            const int track = std::max(1, rail - thumb);
            const int delta = m_bHorizontal ? pt.x - m_ptLastMouse.x : pt.y - m_ptLastMouse.y;
            MoveOwnerTo(m_nLastScrollPos + static_cast<int>(static_cast<long long>(delta) * m_nRange / track));
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uThumbState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        m_uThumbState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_SCROLLWHEEL:
        // Without an owner, the wheel is ignored.
        if (m_pOwner) m_pOwner->DoEvent(event);
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    // Image attributes are only stored; they show on the next paint.
    if (name == L"button1normalimage") m_sButton1NormalImage = pstrValue;
    else if (name == L"button1hotimage") m_sButton1HotImage = pstrValue;
    else if (name == L"button1pushedimage") m_sButton1PushedImage = pstrValue;
    else if (name == L"button2normalimage") m_sButton2NormalImage = pstrValue;
    else if (name == L"button2hotimage") m_sButton2HotImage = pstrValue;
    else if (name == L"button2pushedimage") m_sButton2PushedImage = pstrValue;
    else if (name == L"thumbnormalimage") m_sThumbNormalImage = pstrValue;
    else if (name == L"thumbhotimage") m_sThumbHotImage = pstrValue;
    else if (name == L"thumbpushedimage") m_sThumbPushedImage = pstrValue;
    else if (name == L"railnormalimage") m_sRailNormalImage = pstrValue;
    else if (name == L"bknormalimage") SetBkImage(pstrValue);
    else if (name == L"thumbcolor") m_dwThumbColor = ParseColor(pstrValue);
    else if (name == L"showbutton1") SetShowButton1(ParseBool(pstrValue));
    else if (name == L"showbutton2") SetShowButton2(ParseBool(pstrValue));
    else if (name == L"range") SetScrollRange(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"value") SetScrollPos(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"linesize") SetLineSize(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"hor") SetHorizontal(ParseBool(pstrValue));
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // Painting is limited to the overlap with the dirty area, which also becomes m_rcPaint for the
    // image calls.
    if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    // The helper reports false for an empty image or rect, so callers can fall back to another
    // image.
    auto draw = [&](const RECT& rc, const CDuiString& image) {
        if (image.IsEmpty() || IsRectEmpty(&rc)) return false;
        return CRenderEngine::DrawImageString(hDC, m_pManager, rc, m_rcPaint, image, nullptr, this);
    };
    RECT rail = m_bHorizontal ? RECT{m_rcButton1.right, m_rcItem.top, m_rcButton2.left, m_rcItem.bottom}
                              : RECT{m_rcItem.left, m_rcButton1.bottom, m_rcItem.right, m_rcButton2.top};
    draw(rail, m_sRailNormalImage);
    if (m_bShowButton1) {
        // The pushed image is tried only while pushed, and the normal image fills in otherwise or
        // when that fails.
        if (!((m_uButton1State & UISTATE_PUSHED) && draw(m_rcButton1, m_sButton1PushedImage)))
            draw(m_rcButton1, m_sButton1NormalImage);
    }
    if (m_bShowButton2) {
        if (!((m_uButton2State & UISTATE_PUSHED) && draw(m_rcButton2, m_sButton2PushedImage)))
            draw(m_rcButton2, m_sButton2NormalImage);
    }
    // With no range to scroll, the thumb is not drawn.
    if (m_nRange <= 0 || IsRectEmpty(&m_rcThumb)) return;
    bool drawn = false;
    if (m_uThumbState & UISTATE_PUSHED) drawn = draw(m_rcThumb, m_sThumbPushedImage);
    else if (m_uThumbState & UISTATE_HOT) drawn = draw(m_rcThumb, m_sThumbHotImage);
    if (!drawn) drawn = draw(m_rcThumb, m_sThumbNormalImage);
    // With no thumb image, a colour fill is drawn, inset 3 pixels across the bar's thickness with
    // 6-pixel rounded corners.
    if (!drawn && m_dwThumbColor) {
        RECT thumb = m_rcThumb;
        if (m_bHorizontal) {
            thumb.top += 3;
            thumb.bottom -= 3;
        } else {
            thumb.left += 3;
            thumb.right -= 3;
        }
        CRenderEngine::FillRoundRect(hDC, thumb, 6, 6, m_dwThumbColor);
    }
}

}  // namespace DuiLib
