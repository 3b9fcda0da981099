#include "duilib/UIVerticalLayout.h"

#include <algorithm>

#include "duilib/UIScrollBar.h"

namespace DuiLib {

CVerticalLayoutUI::CVerticalLayoutUI() = default;

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"VerticalLayout") return this;
    return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = GetInnerRect();
    if (m_items.empty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }
    SIZE available{rc.right - rc.left, rc.bottom - rc.top};
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        available.cx += m_pHorizontalScrollBar->GetScrollRange();

    // First pass: what the fixed children take, and how many share the rest.
    int adjustables = 0;
    int cyFixed = 0;
    int visibleCount = 0;
    for (CControlUI* c : m_items) {
        if (!c->IsVisible() || c->IsFloat()) continue;
        const SIZE sz = c->EstimateSize(available);
        const RECT pad = c->GetPadding();
        if (sz.cy == 0) {
            ++adjustables;
            cyFixed += c->GetMinHeight();
        } else {
            cyFixed += std::clamp<int>(sz.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        }
        cyFixed += pad.top + pad.bottom;
        ++visibleCount;
    }
    if (visibleCount > 1) cyFixed += (visibleCount - 1) * m_iChildPadding;
    int cyExpand = 0;
    int remainder = 0;
    if (adjustables > 0) {
        // What the adjustable children share beyond their minimum heights.
        int minTotal = 0;
        for (CControlUI* c : m_items)
            if (c->IsVisible() && !c->IsFloat() && c->EstimateSize(available).cy == 0) minTotal += c->GetMinHeight();
        const int room = std::max(0, static_cast<int>(available.cy) - (cyFixed - minTotal));
        cyExpand = room / adjustables;
        remainder = room % adjustables;
    }

    // Second pass: place them.
    const SIZE scroll = GetScrollPos();
    int y = rc.top - scroll.cy;
    int cyNeeded = 0;
    int adjustableIndex = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* c = m_items[static_cast<size_t>(i)];
        if (!c->IsVisible()) continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        const RECT pad = c->GetPadding();
        SIZE sz = c->EstimateSize(available);
        if (sz.cy == 0) {
            sz.cy = cyExpand + (++adjustableIndex == adjustables ? remainder : 0);
        }
        sz.cy = std::clamp<LONG>(sz.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        if (sz.cx == 0) sz.cx = std::max<LONG>(0, available.cx - pad.left - pad.right);
        sz.cx = std::clamp<LONG>(sz.cx, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        RECT rcCtrl{rc.left + pad.left - scroll.cx, y + pad.top, 0, 0};
        rcCtrl.right = rcCtrl.left + sz.cx;
        rcCtrl.bottom = rcCtrl.top + sz.cy;
        c->SetPos(rcCtrl, false);
        y += sz.cy + pad.top + pad.bottom + m_iChildPadding;
        cyNeeded += sz.cy + pad.top + pad.bottom;
    }
    if (visibleCount > 1) cyNeeded += (visibleCount - 1) * m_iChildPadding;
    ProcessScrollBar(rc, 0, cyNeeded);
}

}  // namespace DuiLib
