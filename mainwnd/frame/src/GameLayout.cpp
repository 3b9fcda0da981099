#include "frame/GameLayout.h"

#include <algorithm>

using namespace DuiLib;

CGameLayout::CGameLayout() { SetItemSize(SIZE{270, 170}); }

void CGameLayout::SetWindow(Rows rows) {
    if (rows == m_window) return;
    m_window = rows;
    NeedUpdate();
}

bool CGameLayout::RowsInView(Rows& rows) const {
    if (m_placed) rows = m_inView;
    return m_placed;
}

void CGameLayout::SetPos(RECT rc, bool bNeedInvalidate) {
    // The window's children start at its first row: for the tile layout's
    // placement the rows above count as inset.
    const RECT inset = m_rcInset;
    const int cellHeight = m_szItem.cy > 0 ? static_cast<int>(m_szItem.cy) : 0;
    if (Windowed()) m_rcInset.top += m_window.first * cellHeight;
    CTileLayoutUI::SetPos(rc, bNeedInvalidate);
    m_rcInset = inset;
    if (!Windowed() || cellHeight <= 0) return;

    // What of the list its scrolled ancestors leave in view.
    RECT view = GetPos();
    for (CControlUI* parent = GetParent(); parent; parent = parent->GetParent()) {
        const RECT& outer = parent->GetPos();
        view.top = std::max(view.top, outer.top);
        view.bottom = std::min(view.bottom, outer.bottom);
    }
    Rows inView;
    if (view.bottom > view.top) {
        const int top = GetPos().top;
        inView.first = std::max(0, (view.top - top) / cellHeight - 1);
        inView.end = (view.bottom - top + cellHeight - 1) / cellHeight + 1;
    }
    m_inView = inView;
    m_placed = true;
    if (inView != m_window && m_viewChanged) m_viewChanged();
}
