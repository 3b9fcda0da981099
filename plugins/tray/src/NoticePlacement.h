#pragma once
// The tray's notices sit in the bottom-right corner of the primary screen's
// work area, above or beside the taskbar. User-interface thread only.
#include "duilib/UIlib.h"

namespace TvrTray {

// Moves the window there (its size kept, not activated).
void PlaceAtWorkAreaCorner(DuiLib::HWND hWnd);
// WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE; WS_EX_TOOLWINDOW | WS_EX_TOPMOST.
inline constexpr DuiLib::DWORD kNoticeStyle = 0x90880000;
inline constexpr DuiLib::DWORD kNoticeExStyle = 0x00000088;

}  // namespace TvrTray
