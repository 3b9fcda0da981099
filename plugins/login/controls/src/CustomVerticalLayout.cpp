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
    if (!m_pVerticalScrollBar) return;
    const int room = rc.bottom - rc.top;
    const int excess = cyRequired - room;
    if (cyRequired > room && !m_pVerticalScrollBar->IsVisible()) {
        m_pVerticalScrollBar->SetVisible(true);
        m_pVerticalScrollBar->SetScrollRange(excess);
        m_pVerticalScrollBar->SetScrollPos(0);
        m_bScrollProcess = true;
        SetPos(m_rcItem);
        m_bScrollProcess = false;
        return;
    }
    if (!m_pVerticalScrollBar->IsVisible()) return;
    if (excess <= 0 && !m_bScrollProcess) {
        m_pVerticalScrollBar->SetVisible(false);
        m_pVerticalScrollBar->SetScrollPos(0);
        m_pVerticalScrollBar->SetScrollRange(0);
        SetPos(m_rcItem);
        return;
    }
    m_pVerticalScrollBar->SetPos(RECT{rc.right, rc.top, rc.right + m_pVerticalScrollBar->GetFixedWidth(), rc.bottom});
    if (m_pVerticalScrollBar->GetScrollRange() == excess) return;
    const int remembered = m_pVerticalScrollBar->GetScrollPos();
    m_pVerticalScrollBar->SetScrollRange(excess);
    if (m_pVerticalScrollBar->GetScrollRange() == 0) {
        m_pVerticalScrollBar->SetVisible(false);
        m_pVerticalScrollBar->SetScrollPos(0);
    }
    if (remembered > m_pVerticalScrollBar->GetScrollPos()) SetPos(m_rcItem);
}
