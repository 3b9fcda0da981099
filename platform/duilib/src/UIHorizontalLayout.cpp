#include "duilib/UIHorizontalLayout.h"

#include <algorithm>

#include "duilib/UIScrollBar.h"

namespace DuiLib {

CHorizontalLayoutUI::CHorizontalLayoutUI() = default;

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"HorizontalLayout") return this;
    return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = GetInnerRect();
    if (m_items.empty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }
    SIZE available{rc.right - rc.left, rc.bottom - rc.top};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        available.cy += m_pVerticalScrollBar->GetScrollRange();

    int adjustables = 0;
    int cxFixed = 0;
    int visibleCount = 0;
    int minTotal = 0;
    for (CControlUI* c : m_items) {
        if (!c->IsVisible() || c->IsFloat()) continue;
        const SIZE sz = c->EstimateSize(available);
        const RECT pad = c->GetPadding();
        if (sz.cx == 0) {
            ++adjustables;
            minTotal += c->GetMinWidth();
        } else {
            cxFixed += std::clamp<int>(sz.cx, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        }
        cxFixed += pad.left + pad.right;
        ++visibleCount;
    }
    if (visibleCount > 1) cxFixed += (visibleCount - 1) * m_iChildPadding;
    int cxExpand = 0;
    int remainder = 0;
    if (adjustables > 0) {
        const int room = std::max(0, static_cast<int>(available.cx) - cxFixed);
        cxExpand = room / adjustables;
        remainder = room % adjustables;
    }

    const SIZE scroll = GetScrollPos();
    int x = rc.left - scroll.cx;
    int cxNeeded = 0;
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
        if (sz.cx == 0) sz.cx = cxExpand + (++adjustableIndex == adjustables ? remainder : 0);
        sz.cx = std::clamp<LONG>(sz.cx, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        if (sz.cy == 0) sz.cy = std::max<LONG>(0, available.cy - pad.top - pad.bottom);
        sz.cy = std::clamp<LONG>(sz.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        RECT rcCtrl{x + pad.left, rc.top + pad.top - scroll.cy, 0, 0};
        rcCtrl.right = rcCtrl.left + sz.cx;
        rcCtrl.bottom = rcCtrl.top + sz.cy;
        c->SetPos(rcCtrl, false);
        x += sz.cx + pad.left + pad.right + m_iChildPadding;
        cxNeeded += sz.cx + pad.left + pad.right;
    }
    if (visibleCount > 1) cxNeeded += (visibleCount - 1) * m_iChildPadding;
    (void)minTotal;
    ProcessScrollBar(rc, cxNeeded, 0);
}

}  // namespace DuiLib
