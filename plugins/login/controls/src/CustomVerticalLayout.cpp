#include "logincontrols/CustomVerticalLayout.h"

using namespace DuiLib;

CCustomVerticalLayoutUI::CCustomVerticalLayoutUI() = default;

void CCustomVerticalLayoutUI::SetScrollPos(SIZE szPos) {
    if (m_pManager) ::DuiLib::SendMessage(m_pManager->GetPaintWindow(), WM_CUSTOMLAYOUT_SCROLL, static_cast<WPARAM>(szPos.cy), 0);
    CVerticalLayoutUI::SetScrollPos(szPos);
}

void CCustomVerticalLayoutUI::ProcessScrollBar(RECT rc, int, int cyRequired) {
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
        m_pHorizontalScrollBar->SetPos(
            RECT{rc.left, rc.bottom, rc.right, rc.bottom + m_pHorizontalScrollBar->GetFixedHeight()});
    }
    // Its window follows every scroll step: the content is repainted as it is
    // placed again.
    ProcessVerticalScrollBar(rc, cyRequired, true);
}
