#pragma once
// The hot look of a control that shows one (a button, a text field): on while
// the mouse is over the enabled control. Internal to the kit.
#include "duilib/UIControl.h"
#include "duilib/UIManager.h"

namespace DuiLib::detail {

// UIEVENT_MOUSEENTER sets UISTATE_HOT in state, UIEVENT_MOUSELEAVE clears it,
// and the control is repainted; nothing while the control is disabled (its
// state was cleared when it was disabled).
inline void TrackHot(CControlUI& control, int eventType, UINT& state) {
    if (!control.IsEnabled()) return;
    if (eventType == UIEVENT_MOUSEENTER) state |= UISTATE_HOT;
    else state &= ~UISTATE_HOT;
    control.Invalidate();
}

}  // namespace DuiLib::detail
