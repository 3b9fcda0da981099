#pragma once
// The rules every framed window follows: its caption hit test, its rounded
// window region inside the shadow margin, and how its shadow is made.
// User-interface thread only.
#include "duilib/UIlib.h"

class CShadowWnd;

// Which controls of the caption strip keep the mouse (everything else drags).
enum class CaptionTest {
    ButtonsOnly,             // "ButtonUI"
    ButtonsOptionsAndTexts,  // "ButtonUI", "OptionUI", "TextUI"
};

// HTCAPTION when lParam (screen point) lies in the paint manager's caption
// strip over a control that does not keep the mouse; HTCLIENT otherwise.
DuiLib::LRESULT CaptionHitTest(DuiLib::HWND hWnd, DuiLib::CPaintManagerUI& pm, DuiLib::LPARAM lParam,
                               CaptionTest test = CaptionTest::ButtonsOnly);

// The region of the window: a round rectangle from (inset.left, inset.top) to
// (width − inset.right, height − inset.bottom) with the paint manager's round
// corner. Nothing while the window is minimised.
void SetFrameRegion(DuiLib::HWND hWnd, const DuiLib::CPaintManagerUI& pm, const DuiLib::RECT& inset);
inline constexpr DuiLib::RECT kDialogRegionInset{31, 31, 30, 30};
inline constexpr DuiLib::RECT kAboutRegionInset{30, 30, 30, 30};
inline constexpr DuiLib::RECT kNoticeRegionInset{1, 1, 1, 1};

// A frame the kit draws whole answers the non-client messages itself:
// WM_NCACTIVATE with 1 when deactivated and 0 when activated (left to the
// default processing while minimised), WM_NCCALCSIZE and WM_NCPAINT with 0.
// True when uMsg was answered, the answer in result.
bool AnswerNonClient(DuiLib::HWND hWnd, DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LRESULT& result);

// A read-only text that must never keep the keyboard focus takes it off
// again: called with the "setfocus" notification of such a control, it sends
// the control UIEVENT_KILLFOCUS.
void RefuseFocus(const DuiLib::TNotifyUI& setFocus);

// Creates a shadow window with the owner (styles of the frame), or null when it
// cannot be made or the screen cannot show translucency (DuiLib's
// CanShowTranslucency: no compositing manager); the shadow then owns itself.
CShadowWnd* CreateShadowWindow(DuiLib::HWND hOwner, DuiLib::LPCTSTR pstrImage, int x = 0, int y = 0, int cx = 0, int cy = 0);
