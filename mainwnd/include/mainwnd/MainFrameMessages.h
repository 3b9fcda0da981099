#pragma once
// Request messages of the main frame that the main-window service posts to it.
// A text carried by such a message is a buffer allocated with array new by the
// poster and freed by the frame.
#include <cstdint>

namespace MainFrameMsg {
constexpr uint32_t WM_APP_BASE = 0x8000;
constexpr uint32_t WM_MAINFRAME_SHOW_LOGIN = WM_APP_BASE + 1002;       // 0x83EA
constexpr uint32_t WM_MAINFRAME_CHECK_CONFIG = WM_APP_BASE + 1003;     // 0x83EB
constexpr uint32_t WM_MAINFRAME_OFFLINE_NOTICE = WM_APP_BASE + 1006;   // 0x83EE
constexpr uint32_t WM_MAINFRAME_REFRESH_GAMES = WM_APP_BASE + 1005;    // 0x83ED
constexpr uint32_t WM_MAINFRAME_DOWNLOAD_LINK_FAILED = WM_APP_BASE + 1007;  // 0x83EF: wParam the game id
constexpr uint32_t WM_MAINFRAME_SHOW_TIP = WM_APP_BASE + 1008;         // 0x83F0: wParam a new wchar_t[256]
constexpr uint32_t WM_MAINFRAME_DISK_FULL = WM_APP_BASE + 1009;        // 0x83F1: wParam the game id
constexpr uint32_t WM_MAINFRAME_TRAY_TIP = WM_APP_BASE + 1010;         // 0x83F2
constexpr uint32_t WM_MAINFRAME_SHOW_TUSI_TIP = WM_APP_BASE + 1012;    // 0x83F4: wParam a new wchar_t[256]
// A download failed because its folder cannot be written (read-only, no
// permission): notice, then the game is reset like after the two above.
constexpr uint32_t WM_MAINFRAME_DOWNLOAD_FOLDER_NOT_WRITABLE = WM_APP_BASE + 1015;  // 0x83F7: wParam the game id
// A download failed because its files went from its folder (the folder was
// removed while it ran): notice, then the game is reset like after the others.
constexpr uint32_t WM_MAINFRAME_DOWNLOAD_FILES_LOST = WM_APP_BASE + 1016;  // 0x83F8: wParam the game id
}  // namespace MainFrameMsg
