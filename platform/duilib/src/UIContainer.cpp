/*
 * Holds an ordered list of child controls, lays them out inside its inner rectangle and owns up to
 * two scroll bars. SetPos or SetLinePos places each visible child through PlaceChildren, then
 * hands the space the children need to ProcessScrollBar. That may show, hide or resize a bar and
 * call SetPos again with the changed inner rectangle. Scrolling moves children by the change in
 * bar position rather than laying them out again. Painting, hit testing, visibility and manager
 * changes are passed on to the children and bars in list order.
 */
#include "duilib/UIContainer.h"

#include <QPainter>

#include <algorithm>

#include "RenderContext.h"
#include "duilib/UIBase.h"
#include "duilib/UIScrollBar.h"

namespace DuiLib {

CContainerUI::CContainerUI() = default;

// The bars are deleted first. m_items is already empty while the children are deleted, and they
// are deleted only when auto-destroy is on.
CContainerUI::~CContainerUI() {
    delete m_pVerticalScrollBar;
    delete m_pHorizontalScrollBar;
    m_pVerticalScrollBar = nullptr;
    m_pHorizontalScrollBar = nullptr;
    std::vector<CControlUI*> items;
    items.swap(m_items);
    if (m_bAutoDestroy)
        for (CControlUI* c : items) delete c;
}

LPCTSTR CContainerUI::GetClass() const { return L"ContainerUI"; }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Container") return this;
    return CControlUI::GetInterface(pstrName);
}

// Returns null for any index outside 0 to count-1, which is how RemoveAt rejects the -1 from a
// failed GetItemIndex.
CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    if (iIndex < 0 || iIndex >= static_cast<int>(m_items.size())) return nullptr;
    return m_items[static_cast<size_t>(iIndex)];
}

// Linear search by pointer; returns -1 when the control is not a child.
int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    auto it = std::find(m_items.begin(), m_items.end(), pControl);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// iIndex is the position after the move, checked against the count before removal. Moving index 0
// to 2 in [A,B,C] gives [B,C,A].
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
    const int from = GetItemIndex(pControl);
    if (from < 0 || iIndex < 0 || iIndex >= GetCount()) return false;
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    // iIndex may equal the count, which appends.
    if (!pControl || iIndex < 0 || iIndex > GetCount()) return false;
    // With a manager the child is initialised through it. Without one, SetManager is still called
    // with this container as the parent.
    if (m_pManager) m_pManager->InitControls(pControl, this);
    else pControl->SetManager(nullptr, this, false);
    // The child takes this container's effective visibility before it joins the list.
    pControl->SetInternVisible(IsVisible());
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* pControl) { return RemoveAt(GetItemIndex(pControl)); }

bool CContainerUI::RemoveAt(int iIndex) {
    CControlUI* c = GetItemAt(iIndex);
    if (!c) return false;
    m_items.erase(m_items.begin() + iIndex);
    // With auto-destroy and a manager, deletion goes through the manager's delayed cleanup; with
    // no manager the child is deleted at once. A child that is kept is passed to the manager's
    // ReapObjects.
    if (m_bAutoDestroy) {
        if (m_pManager) m_pManager->AddDelayedCleanup(c);
        else delete c;
    } else if (m_pManager) {
        m_pManager->ReapObjects(c);
    }
    NeedUpdate();
    return true;
}

// Removes from the end, so each RemoveAt erases the last element and the remaining indexes stay
// valid.
void CContainerUI::RemoveAll() {
    while (!m_items.empty()) RemoveAt(GetCount() - 1);
}

bool CContainerUI::IsAutoDestroy() const { return m_bAutoDestroy; }
void CContainerUI::SetAutoDestroy(bool b) { m_bAutoDestroy = b; }
RECT CContainerUI::GetInset() const { return m_rcInset; }
void CContainerUI::SetInset(RECT rc) {
    m_rcInset = rc;
    NeedUpdate();
}
int CContainerUI::GetChildPadding() const { return m_iChildPadding; }
void CContainerUI::SetChildPadding(int p) {
    m_iChildPadding = p;
    NeedUpdate();
}
bool CContainerUI::IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
void CContainerUI::SetMouseChildEnabled(bool b) { m_bMouseChildEnabled = b; }

// A call that changes nothing returns early. Otherwise each child's inherited visibility follows
// the container's effective visibility.
void CContainerUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
    for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetInternVisible(IsVisible());
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool bEnable) { CControlUI::SetEnabled(bEnable); }

// Mouse input is switched on the bars before the container itself; children keep their own
// setting.
void CContainerUI::SetMouseEnabled(bool bEnable) {
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetMouseEnabled(bEnable);
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetMouseEnabled(bEnable);
    CControlUI::SetMouseEnabled(bEnable);
}

void CContainerUI::DoEvent(TEventUI& event) {
    // Focus events only record the flag and do not repaint.
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // The low 16 bits of wParam are read as a signed wheel delta. Each 120 units is one line,
        // with at least one line per event, so a delta of -360 gives three LineDown calls.
        const int delta = static_cast<short>(event.wParam);
        if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled()) {
            for (int n = std::max(1, std::abs(delta) / 120); n > 0; --n) {
                if (delta > 0) LineUp();
                else LineDown();
            }
            return;
        }
        // A horizontal bar is used only when no vertical bar is shown and enabled, and it always
        // moves a single line. With no usable bar the event falls through to the base control.
        if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible() && m_pHorizontalScrollBar->IsEnabled()) {
            if (delta > 0) LineLeft();
            else LineRight();
            return;
        }
    }
    CControlUI::DoEvent(event);
}

// The item rectangle, less the inset and any visible bar, clamped so it never has negative size.
// For example, a 0..200 item with an inset of 10 on each side and a 12-wide bar gives 10..178.
RECT CContainerUI::GetInnerRect() const {
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        rc.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

// Default layout stacks every child at the inner top-left, shifted by the scroll position. A zero
// estimate fills the inner rectangle less padding, then min and max clamp the size, and a max
// below the min counts as the min.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_items.empty()) {
        // Required sizes are reported as zero here, so ProcessScrollBar hides a visible bar unless
        // a scroll pass is already running.
        ProcessScrollBar(GetInnerRect(), 0, 0);
        return;
    }
    rc = GetInnerRect();
    const SIZE scroll = GetScrollPos();
    PlaceChildren([&](CControlUI* c) {
        const RECT pad = c->GetPadding();
        SIZE sz = c->EstimateSize(SIZE{rc.right - rc.left, rc.bottom - rc.top});
        if (sz.cx == 0) sz.cx = std::max<LONG>(0, rc.right - rc.left - pad.left - pad.right);
        if (sz.cy == 0) sz.cy = std::max<LONG>(0, rc.bottom - rc.top - pad.top - pad.bottom);
        sz.cx = std::clamp<LONG>(sz.cx, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        sz.cy = std::clamp<LONG>(sz.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        RECT rcCtrl{rc.left + pad.left - scroll.cx, rc.top + pad.top - scroll.cy, 0, 0};
        rcCtrl.right = rcCtrl.left + sz.cx;
        rcCtrl.bottom = rcCtrl.top + sz.cy;
        c->SetPos(rcCtrl, false);
    });
    ProcessScrollBar(rc, 0, 0);
}

namespace {

// The line layout works a column out as a row: a column swaps the two axes of
// every size and rectangle on the way in and on the way out.
SIZE Along(SIZE s, bool swap) { return swap ? SIZE{s.cy, s.cx} : s; }
RECT Along(RECT r, bool swap) { return swap ? RECT{r.top, r.left, r.bottom, r.right} : r; }

}  // namespace

// Row or column layout. Length along the line is shared in two passes: first sum the fixed sizes,
// padding and gaps, then split what is left evenly among children whose estimate is zero, with the
// last one taking the remainder. Example: 300 available, two fixed children of 50, gap 10 and
// three adjustables give fixed 100+4×10=140, room 160, so 53, 53 and 54.
void CContainerUI::SetLinePos(RECT rc, bool bNeedInvalidate, bool bVertical) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = GetInnerRect();
    if (m_items.empty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }
    // In the children's own axes: what EstimateSize is offered.
    SIZE offered{rc.right - rc.left, rc.bottom - rc.top};
    CScrollBarUI* across = bVertical ? m_pHorizontalScrollBar : m_pVerticalScrollBar;
    // While the bar across the line is visible, children are offered extra cross size equal to its
    // scroll range, so they are estimated against the full scrolled extent.
    if (across && across->IsVisible()) (bVertical ? offered.cx : offered.cy) += across->GetScrollRange();

    // From here on cx runs along the line and cy across it.
    const SIZE available = Along(offered, bVertical);
    auto estimate = [&](CControlUI* c) { return Along(c->EstimateSize(offered), bVertical); };
    auto minSize = [&](CControlUI* c) { return Along(SIZE{c->GetMinWidth(), c->GetMinHeight()}, bVertical); };
    auto maxSize = [&](CControlUI* c) { return Along(SIZE{c->GetMaxWidth(), c->GetMaxHeight()}, bVertical); };

    // First pass: what the fixed children take, and how many share the rest.
    int adjustables = 0;
    int fixed = 0;
    int visibleCount = 0;
    for (CControlUI* c : m_items) {
        // Hidden and floating children take no space on the line and are not counted among the
        // gaps.
        if (!c->IsVisible() || c->IsFloat()) continue;
        const SIZE sz = estimate(c);
        const RECT pad = Along(c->GetPadding(), bVertical);
        const SIZE lo = minSize(c);
        const SIZE hi = maxSize(c);
        if (sz.cx == 0) ++adjustables;
        else fixed += std::clamp<int>(sz.cx, lo.cx, std::max(lo.cx, hi.cx));
        fixed += pad.left + pad.right;
        ++visibleCount;
    }
    if (visibleCount > 1) fixed += (visibleCount - 1) * m_iChildPadding;
    int expand = 0;
    int remainder = 0;
    if (adjustables > 0) {
        const int room = std::max(0, static_cast<int>(available.cx) - fixed);
        expand = room / adjustables;
        remainder = room % adjustables;
    }

    // Second pass: place them.
    const RECT inner = Along(rc, bVertical);
    const SIZE scroll = Along(GetScrollPos(), bVertical);
    int at = inner.left - scroll.cx;
    int needed = 0;
    int adjustableIndex = 0;
    PlaceChildren([&](CControlUI* c) {
        const RECT pad = Along(c->GetPadding(), bVertical);
        const SIZE lo = minSize(c);
        const SIZE hi = maxSize(c);
        SIZE sz = estimate(c);
        // Adjustables are counted in list order, and the one that brings the count up to
        // adjustables gets the remainder. The min and max clamp that follows can make the line
        // longer or shorter than the space available.
        if (sz.cx == 0) sz.cx = expand + (++adjustableIndex == adjustables ? remainder : 0);
        sz.cx = std::clamp<LONG>(sz.cx, lo.cx, std::max(lo.cx, hi.cx));
        // A zero cross size fills the line's thickness less padding.
        if (sz.cy == 0) sz.cy = std::max<LONG>(0, available.cy - pad.top - pad.bottom);
        sz.cy = std::clamp<LONG>(sz.cy, lo.cy, std::max(lo.cy, hi.cy));
        RECT rcCtrl{at + pad.left, inner.top + pad.top - scroll.cy, 0, 0};
        rcCtrl.right = rcCtrl.left + sz.cx;
        rcCtrl.bottom = rcCtrl.top + sz.cy;
        c->SetPos(Along(rcCtrl, bVertical), false);
        // The next child starts after this one's size, its padding and the child gap.
        at += sz.cx + pad.left + pad.right + m_iChildPadding;
        needed += sz.cx + pad.left + pad.right;
    });
    if (visibleCount > 1) needed += (visibleCount - 1) * m_iChildPadding;
    // needed is the whole line length, reported along the line's own axis, so only the bar
    // parallel to the line can appear; the cross axis reports zero.
    ProcessScrollBar(rc, bVertical ? 0 : needed, bVertical ? needed : 0);
}

// Visits children by index and re-reads the count on each pass. Floating children are placed by
// SetFloatPos and never reach the callback.
void CContainerUI::PlaceChildren(const std::function<void(CControlUI*)>& place) {
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* c = m_items[static_cast<size_t>(i)];
        if (!c->IsVisible()) continue;
        if (c->IsFloat()) SetFloatPos(i);
        else place(c);
    }
}

// Floating children sit at their fixed x,y measured from the outer rectangle and ignore scrolling.
// A fixed width or height of 0 or less stretches to the container's right or bottom edge, so with
// left 100, right 300, x 20 and width 0 the child spans 120..300.
void CContainerUI::SetFloatPos(int iIndex) {
    CControlUI* c = GetItemAt(iIndex);
    if (!c || !c->IsVisible() || !c->IsFloat()) return;
    const SIZE xy = c->GetFixedXY();
    RECT rcCtrl{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, 0, 0};
    rcCtrl.right = c->GetFixedWidth() > 0 ? rcCtrl.left + c->GetFixedWidth() : m_rcItem.right;
    rcCtrl.bottom = c->GetFixedHeight() > 0 ? rcCtrl.top + c->GetFixedHeight() : m_rcItem.bottom;
    c->SetPos(rcCtrl, false);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT rcTemp;
    // Nothing is painted when rcPaint misses the container.
    if (!IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
    CControlUI::DoPaint(hDC, rcPaint);
    QPainter* p = PainterOf(hDC);
    if (!p) return;
    const RECT inner = GetInnerRect();
    for (CControlUI* c : m_items) {
        if (!c->IsVisible()) continue;
        // Each child is clipped to rcPaint inside the inner rectangle, or the outer one for
        // floating children, and also inside the child itself. The painter is saved and restored
        // around each child so one child's clip does not carry over to the next.
        const RECT& bounds = c->IsFloat() ? m_rcItem : inner;
        RECT clip;
        if (!IntersectRect(&clip, &rcPaint, &bounds)) continue;
        RECT childPaint;
        const RECT& pos = c->GetPos();
        if (!IntersectRect(&childPaint, &clip, &pos)) continue;
        p->save();
        p->setClipRect(ToQRect(clip), Qt::IntersectClip);
        c->DoPaint(hDC, childPaint);
        p->restore();
    }
    // The bars are painted last, over the children, with the full rcPaint.
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(hDC, rcPaint);
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) m_pHorizontalScrollBar->DoPaint(hDC, rcPaint);
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"inset") {
        SetInset(ParseRect(pstrValue));
    } else if (name == L"mousechild") {
        SetMouseChildEnabled(ParseBool(pstrValue));
    } else if (name == L"vscrollbar") {
        EnableScrollBar(ParseBool(pstrValue), m_pHorizontalScrollBar != nullptr);
    } else if (name == L"hscrollbar") {
        EnableScrollBar(m_pVerticalScrollBar != nullptr, ParseBool(pstrValue));
    } else if (name == L"vscrollbarstyle") {
        // A style attribute creates the bar when it is missing and leaves the other bar as it is,
        // so the pointer is non-null before the style is applied.
        EnableScrollBar(true, m_pHorizontalScrollBar != nullptr);
        m_pVerticalScrollBar->ApplyAttributeList(pstrValue);
    } else if (name == L"hscrollbarstyle") {
        EnableScrollBar(m_pVerticalScrollBar != nullptr, true);
        m_pHorizontalScrollBar->ApplyAttributeList(pstrValue);
    } else if (name == L"childpadding") {
        // wcstol reads a decimal integer; a value that does not start with one gives 0.
        SetChildPadding(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // The manager change is passed on to every child and bar, with this container as their parent.
    CControlUI::SetManager(pManager, pParent, bInit);
    for (CControlUI* c : m_items) c->SetManager(pManager, this, bInit);
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(pManager, this, bInit);
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetManager(pManager, this, bInit);
}

// Search order: the container itself first when UIFIND_ME_FIRST is set, then the bars, then the
// children (last to first with UIFIND_TOP_FIRST), then the container itself last otherwise. For
// hit tests pData is a POINT.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    const bool hit = (uFlags & UIFIND_HITTEST) != 0;
    if (hit) {
        // A point outside the item rectangle finds nothing. With mouse children disabled, only the
        // container's own test runs.
        if (!PtInRect(&m_rcItem, *static_cast<POINT*>(pData))) return nullptr;
        if (!m_bMouseChildEnabled) return CControlUI::FindControl(Proc, pData, uFlags);
    }
    if (uFlags & UIFIND_ME_FIRST) {
        if (CControlUI* r = CControlUI::FindControl(Proc, pData, uFlags)) return r;
    }
    if (m_pVerticalScrollBar) {
        if (CControlUI* r = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags)) return r;
    }
    if (m_pHorizontalScrollBar) {
        if (CControlUI* r = m_pHorizontalScrollBar->FindControl(Proc, pData, uFlags)) return r;
    }
    const RECT inner = GetInnerRect();
    auto visit = [&](CControlUI* c) -> CControlUI* {
        // A point outside the inner rectangle only reaches floating children.
        if (hit && !c->IsFloat() && !PtInRect(&inner, *static_cast<POINT*>(pData))) return nullptr;
        return c->FindControl(Proc, pData, uFlags);
    };
    if (uFlags & UIFIND_TOP_FIRST) {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (CControlUI* r = visit(*it)) return r;
    } else {
        for (CControlUI* c : m_items)
            if (CControlUI* r = visit(c)) return r;
    }
    // Without ME_FIRST the container is tried last, so a child under the point wins over its
    // container.
    if (!(uFlags & UIFIND_ME_FIRST)) return CControlUI::FindControl(Proc, pData, uFlags);
    return nullptr;
}

void CContainerUI::OnNativeLayout() {
    for (CControlUI* c : m_items) c->OnNativeLayout();
}

namespace {
// Compares the child's name with the wide string passed as data.
CControlUI* FindByName(CControlUI* c, LPVOID data) {
    return c->GetName() == static_cast<LPCTSTR>(data) ? c : nullptr;
}
}  // namespace

// A null name finds nothing; otherwise the search checks the container itself before its bars and
// children.
CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName) {
    if (!pstrSubControlName) return nullptr;
    return FindControl(&FindByName, const_cast<wchar_t*>(pstrSubControlName), UIFIND_ALL | UIFIND_ME_FIRST);
}

// Each axis is read from its bar only while that bar is visible.
SIZE CContainerUI::GetScrollPos() const {
    SIZE s;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) s.cy = m_pVerticalScrollBar->GetScrollPos();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) s.cx = m_pHorizontalScrollBar->GetScrollPos();
    return s;
}

SIZE CContainerUI::GetScrollRange() const {
    SIZE s;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) s.cy = m_pVerticalScrollBar->GetScrollRange();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        s.cx = m_pHorizontalScrollBar->GetScrollRange();
    return s;
}

// A bar may clamp the requested position, so the shift is measured from the bar after the change.
// For example, if a bar at 40 clamps a request of 100 to 60, dy is 20 and every child moves 20 up.
// Visible non-floating children are moved by the opposite of the shift instead of being laid out
// again. Nothing happens when neither bar moved, and the scroll notification carries dx and dy.
void CContainerUI::SetScrollPos(SIZE szPos) {
    int dx = 0, dy = 0;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        const int old = m_pVerticalScrollBar->GetScrollPos();
        m_pVerticalScrollBar->SetScrollPos(szPos.cy);
        dy = m_pVerticalScrollBar->GetScrollPos() - old;
    }
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
        const int old = m_pHorizontalScrollBar->GetScrollPos();
        m_pHorizontalScrollBar->SetScrollPos(szPos.cx);
        dx = m_pHorizontalScrollBar->GetScrollPos() - old;
    }
    if (dx == 0 && dy == 0) return;
    for (CControlUI* c : m_items) {
        if (!c->IsVisible() || c->IsFloat()) continue;
        RECT rc = c->GetPos();
        OffsetRect(&rc, -dx, -dy);
        c->SetPos(rc, false);
    }
    OnNativeLayout();
    Invalidate();
    if (m_pManager) m_pManager->SendNotify(this, L"scroll", static_cast<WPARAM>(dx), static_cast<LPARAM>(dy));
}

namespace {
// The step is the bar's line size, or 8 when that axis has no bar.
int LineOf(CScrollBarUI* bar) { return bar ? bar->GetLineSize() : 8; }
}  // namespace

// Upward and leftward moves are floored at 0 here; downward and rightward ones are passed on
// unclamped.
void CContainerUI::LineUp() {
    SIZE s = GetScrollPos();
    s.cy -= LineOf(m_pVerticalScrollBar);
    SetScrollPos(SIZE{s.cx, std::max<LONG>(0, s.cy)});
}
void CContainerUI::LineDown() {
    SIZE s = GetScrollPos();
    s.cy += LineOf(m_pVerticalScrollBar);
    SetScrollPos(s);
}
// A page is the inner rectangle's height.
void CContainerUI::PageUp() {
    SIZE s = GetScrollPos();
    const RECT rc = GetInnerRect();
    s.cy -= rc.bottom - rc.top;
    SetScrollPos(SIZE{s.cx, std::max<LONG>(0, s.cy)});
}
void CContainerUI::PageDown() {
    SIZE s = GetScrollPos();
    const RECT rc = GetInnerRect();
    s.cy += rc.bottom - rc.top;
    SetScrollPos(s);
}
void CContainerUI::HomeUp() {
    SIZE s = GetScrollPos();
    s.cy = 0;
    SetScrollPos(s);
}
void CContainerUI::EndDown() {
    SIZE s = GetScrollPos();
    // Asks for the full vertical range as the position.
    s.cy = GetScrollRange().cy;
    SetScrollPos(s);
}
void CContainerUI::LineLeft() {
    SIZE s = GetScrollPos();
    s.cx -= LineOf(m_pHorizontalScrollBar);
    SetScrollPos(SIZE{std::max<LONG>(0, s.cx), s.cy});
}
void CContainerUI::LineRight() {
    SIZE s = GetScrollPos();
    s.cx += LineOf(m_pHorizontalScrollBar);
    SetScrollPos(s);
}

namespace {

// Creates (enable) or deletes one of the container's scroll bars; a new bar is
// hidden, owned by owner and takes the skin's default attributes named defaults.
void EnableOneScrollBar(CScrollBarUI*& bar, bool enable, bool horizontal, LPCTSTR defaults, CContainerUI* owner,
                        CPaintManagerUI* pm) {
    if (enable && !bar) {
        bar = new CScrollBarUI;
        if (horizontal) bar->SetHorizontal(true);
        bar->SetOwner(owner);
        bar->SetManager(pm, owner, false);
        // A new bar starts hidden and is shown only when ProcessScrollBar finds content that does
        // not fit.
        bar->SetVisible(false);
        if (pm) {
            if (LPCTSTR attrs = pm->GetDefaultAttributeList(defaults)) bar->ApplyAttributeList(attrs);
        }
    } else if (!enable && bar) {
        // The bar is passed to the manager's ReapObjects before it is deleted.
        if (pm) pm->ReapObjects(bar);
        delete bar;
        bar = nullptr;
    }
}

}  // namespace

// A bar that already exists when enabled is left unchanged. Either way the layout is marked for
// update.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
    EnableOneScrollBar(m_pVerticalScrollBar, bEnableVertical, false, L"VScrollBar", this, m_pManager);
    EnableOneScrollBar(m_pHorizontalScrollBar, bEnableHorizontal, true, L"HScrollBar", this, m_pManager);
    NeedUpdate();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

// Handles the horizontal bar, then the vertical one. Showing or hiding a bar changes the inner
// rectangle, so each change calls SetPos again, which re-enters this method. m_bScrollProcess
// keeps the nested pass from hiding a bar it has just shown. Example: 500 required in a 400-wide
// rectangle gives excess 100, so the bar appears with range 100 at position 0.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) {
    if (m_pHorizontalScrollBar) {
        const int excess = cxRequired - (rc.right - rc.left);
        if (excess > 0 && !m_pHorizontalScrollBar->IsVisible()) {
            m_pHorizontalScrollBar->SetVisible(true);
            m_pHorizontalScrollBar->SetScrollRange(excess);
            m_pHorizontalScrollBar->SetScrollPos(0);
            m_bScrollProcess = true;
            SetPos(m_rcItem, false);
            m_bScrollProcess = false;
            // The show and hide branches return early, leaving the vertical bar to the nested
            // SetPos.
            return;
        }
        if (m_pHorizontalScrollBar->IsVisible()) {
            if (excess <= 0 && !m_bScrollProcess) {
                m_pHorizontalScrollBar->SetVisible(false);
                m_pHorizontalScrollBar->SetScrollPos(0);
                m_pHorizontalScrollBar->SetScrollRange(0);
                SetPos(m_rcItem, false);
                return;
            }
            // A visible bar sits just below the given rectangle, at its fixed height.
            m_pHorizontalScrollBar->SetPos(
                RECT{rc.left, rc.bottom, rc.right, rc.bottom + m_pHorizontalScrollBar->GetFixedHeight()}, false);
            // When the range changes and the position drops with it, the children were placed at
            // the old, larger offset, so layout runs again.
            if (m_pHorizontalScrollBar->GetScrollRange() != excess) {
                const int before = m_pHorizontalScrollBar->GetScrollPos();
                m_pHorizontalScrollBar->SetScrollRange(std::max(0, excess));
                if (before > m_pHorizontalScrollBar->GetScrollPos()) SetPos(m_rcItem, false);
            }
        }
    }
    ProcessVerticalScrollBar(rc, cyRequired, false);
}

void CContainerUI::ProcessVerticalScrollBar(RECT rc, int cyRequired, bool bInvalidate) {
    if (!m_pVerticalScrollBar) return;
    const int excess = cyRequired - (rc.bottom - rc.top);
    if (excess > 0 && !m_pVerticalScrollBar->IsVisible()) {
        m_pVerticalScrollBar->SetVisible(true);
        m_pVerticalScrollBar->SetScrollRange(excess);
        m_pVerticalScrollBar->SetScrollPos(0);
        m_bScrollProcess = true;
        SetPos(m_rcItem, bInvalidate);
        m_bScrollProcess = false;
        return;
    }
    if (!m_pVerticalScrollBar->IsVisible()) return;
    if (excess <= 0 && !m_bScrollProcess) {
        m_pVerticalScrollBar->SetVisible(false);
        m_pVerticalScrollBar->SetScrollPos(0);
        m_pVerticalScrollBar->SetScrollRange(0);
        SetPos(m_rcItem, bInvalidate);
        return;
    }
    // A visible vertical bar sits just right of the given rectangle, at its fixed width.
    m_pVerticalScrollBar->SetPos(
        RECT{rc.right, rc.top, rc.right + m_pVerticalScrollBar->GetFixedWidth(), rc.bottom}, bInvalidate);
    if (m_pVerticalScrollBar->GetScrollRange() == excess) return;
    const int before = m_pVerticalScrollBar->GetScrollPos();
    m_pVerticalScrollBar->SetScrollRange(std::max(0, excess));
    // During a scroll pass the earlier hide is skipped, but a range that shrinks to zero still
    // hides the bar here.
    if (m_pVerticalScrollBar->GetScrollRange() == 0) {
        m_pVerticalScrollBar->SetVisible(false);
        m_pVerticalScrollBar->SetScrollPos(0);
    }
    if (before > m_pVerticalScrollBar->GetScrollPos()) SetPos(m_rcItem, bInvalidate);
}

}  // namespace DuiLib
