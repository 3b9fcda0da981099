#pragma once
// CCustomVerticalLayoutUI (layout tag "CustomVerticalLayout"): a vertical layout
// that tells its window of every scroll position it takes, by sending message
// WM_CUSTOMLAYOUT_SCROLL (wParam = the new vertical position in pixels,
// lParam = 0) synchronously before the content moves, and that keeps its
// scroll range in step with content that grows or shrinks.
// User-interface thread only.
#include "duilib/UIlib.h"

inline constexpr DuiLib::UINT WM_CUSTOMLAYOUT_SCROLL = DuiLib::WM_APP + 1;  // 0x8001

class CCustomVerticalLayoutUI : public DuiLib::CVerticalLayoutUI {
public:
    CCustomVerticalLayoutUI();
    void SetScrollPos(DuiLib::SIZE szPos) override;

protected:
    void ProcessScrollBar(DuiLib::RECT rc, int cxRequired, int cyRequired) override;
};
