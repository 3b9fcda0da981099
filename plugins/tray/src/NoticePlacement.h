#pragma once
// Where the tray's notices (toasts and the reminder) appear: stacked in the
// primary screen's work area (the screen without its panels), the first in the
// bottom-right corner, each further one above those shown already, and a new
// column to the left of a full one, so that no notice covers another. They are
// topmost tool windows (kNoticeExStyle), which stay above the main frame when
// it is activated.
//
// User-interface thread only: the notices shown are kept in a list of that thread.
#include "duilib/UIlib.h"

namespace TvrTray {

// Moves hWnd (its size kept, not activated) to the lowest free place of the
// right-most column that has one, and counts it as a notice from now on. With
// no free place left it takes the corner.
void PlaceNotice(DuiLib::HWND hWnd);
// Stops counting hWnd (its window is being destroyed).
void ForgetNotice(DuiLib::HWND hWnd);
// WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE; WS_EX_TOOLWINDOW | WS_EX_TOPMOST.
inline constexpr DuiLib::DWORD kNoticeStyle = 0x90880000;
inline constexpr DuiLib::DWORD kNoticeExStyle = 0x00000088;

}  // namespace TvrTray
