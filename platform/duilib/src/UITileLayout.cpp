/*
 * Lays children out in a grid of equal-width cells, filling each row left to right and wrapping
 * after a column count, with everything shifted by the scroll position. The itemsize and columns
 * attributes set the cell size and column count, and each setter requests a new layout. SetPos
 * derives whichever of the two is missing from the other and the inner width. It then reports the
 * total content height to the scroll bar.
 */
#include "duilib/UITileLayout.h"

#include <algorithm>

namespace DuiLib {

CTileLayoutUI::CTileLayoutUI() = default;

LPCTSTR CTileLayoutUI::GetClass() const { return L"TileLayoutUI"; }

LPVOID CTileLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"TileLayout") return this;
    return CContainerUI::GetInterface(pstrName);
}

SIZE CTileLayoutUI::GetItemSize() const { return m_szItem; }

void CTileLayoutUI::SetItemSize(SIZE szItem) {
    m_szItem = szItem;
    NeedUpdate();
}

int CTileLayoutUI::GetColumns() const { return m_nColumns; }

void CTileLayoutUI::SetColumns(int nCols) {
    if (nCols < 0) return;
    m_nColumns = nCols;
    NeedUpdate();
}

void CTileLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"itemsize") SetItemSize(ParseSize(pstrValue));
    else if (name == L"columns") SetColumns(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CTileLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = GetInnerRect();
    const int width = rc.right - rc.left;
    int columns = m_nColumns;
    int cellWidth = m_szItem.cx;
    // With no fixed column count, as many cells fit as the width allows (width 500 with 120-pixel
    // cells gives 4 columns). With no cell width either, there is one column.
    if (columns <= 0) columns = cellWidth > 0 ? std::max(1, width / cellWidth) : 1;
    // With no cell width, the width is shared out evenly: 500 over 4 columns gives 125 each.
    if (cellWidth <= 0) cellWidth = width / columns;
    const SIZE scroll = GetScrollPos();
    int col = 0;
    int rowTop = rc.top - scroll.cy;
    int rowHeight = 0;
    int cyNeeded = 0;
    PlaceChildren([&](CControlUI* c) {
        const RECT pad = c->GetPadding();
        SIZE sz = c->EstimateSize(SIZE{cellWidth, m_szItem.cy});
        if (sz.cx == 0) sz.cx = std::max<LONG>(0, cellWidth - pad.left - pad.right);
        if (sz.cy == 0) sz.cy = std::max<LONG>(0, m_szItem.cy - pad.top - pad.bottom);
        // A fixed item height makes every row that tall. Otherwise each row is as tall as its
        // tallest child plus that child's padding.
        const int cellHeight = m_szItem.cy > 0 ? static_cast<int>(m_szItem.cy) : static_cast<int>(sz.cy + pad.top + pad.bottom);
        RECT rcCtrl{rc.left + col * cellWidth + pad.left - scroll.cx, rowTop + pad.top, 0, 0};
        rcCtrl.right = rcCtrl.left + sz.cx;
        rcCtrl.bottom = rcCtrl.top + sz.cy;
        c->SetPos(rcCtrl, false);
        rowHeight = std::max(rowHeight, cellHeight);
        if (++col >= columns) {
            col = 0;
            rowTop += rowHeight + m_iChildPadding;
            cyNeeded += rowHeight + m_iChildPadding;
            rowHeight = 0;
        }
    });
    // Adds the height of a partly filled last row. A row that filled up was already counted when
    // it wrapped, including its padding.
    cyNeeded += rowHeight;
    ProcessScrollBar(rc, 0, cyNeeded);
}

}  // namespace DuiLib
