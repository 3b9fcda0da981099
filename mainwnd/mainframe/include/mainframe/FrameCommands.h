#pragma once
// Every request message and menu command of the main frame. Posters on any
// thread use PostMessage (or PostOwnedMessage for a text) to the frame's
// window; nothing is sent. Game ids travel whole in wParam (pointer-sized);
// tile commands carry the tile's container control in wParam.
#include "mainwnd/MainFrameMessages.h"

#include <cstdint>
#include <string>

namespace MainFrameMsg {
// Frame requests.
constexpr uint32_t WM_MAINFRAME_ADD_LOCAL_GAME = WM_APP_BASE + 1001;        // 0x83E9
constexpr uint32_t WM_MAINFRAME_SHOW_PAGE = WM_APP_BASE + 1004;             // 0x83EC: 0 my games, else store
constexpr uint32_t WM_MAINFRAME_REFRESH_GAMES = WM_APP_BASE + 1005;         // 0x83ED
constexpr uint32_t WM_MAINFRAME_DOWNLOAD_LINK_FAILED = WM_APP_BASE + 1007;  // 0x83EF: game id
constexpr uint32_t WM_MAINFRAME_SHOW_TIP = WM_APP_BASE + 1008;              // 0x83F0: text (owned payload)
constexpr uint32_t WM_MAINFRAME_DISK_FULL = WM_APP_BASE + 1009;             // 0x83F1: game id
constexpr uint32_t WM_MAINFRAME_ADD_INSTALLED_GAME = WM_APP_BASE + 1011;    // 0x83F3: game id

// Main menu.
constexpr uint32_t ID_MENU_SETTINGS = WM_APP_BASE + 2000;
constexpr uint32_t ID_MENU_HELP = WM_APP_BASE + 2001;
constexpr uint32_t ID_MENU_CHECK_UPDATE = WM_APP_BASE + 2002;
constexpr uint32_t ID_MENU_ABOUT = WM_APP_BASE + 2003;
// User menu.
constexpr uint32_t ID_MENU_CHANGE_PASSWORD = WM_APP_BASE + 2100;
constexpr uint32_t ID_MENU_CHANGE_EMAIL = WM_APP_BASE + 2101;
constexpr uint32_t ID_MENU_CHANGE_USER = WM_APP_BASE + 2102;
// Local-game menu (+ 2202 comes from the purchased-game menu).
constexpr uint32_t ID_MENU_LOCAL_LAUNCH = WM_APP_BASE + 2201;
constexpr uint32_t ID_MENU_CREATE_SHORTCUT = WM_APP_BASE + 2202;
constexpr uint32_t ID_MENU_LOCAL_DELETE = WM_APP_BASE + 2203;
constexpr uint32_t ID_MENU_LOCAL_PROPERTIES = WM_APP_BASE + 2204;
// Purchased-game menu (+ 2309 is not used).
constexpr uint32_t ID_MENU_VIEW_CDKEY = WM_APP_BASE + 2301;
constexpr uint32_t ID_MENU_START_DOWNLOAD = WM_APP_BASE + 2302;
constexpr uint32_t ID_MENU_PAUSE_DOWNLOAD = WM_APP_BASE + 2303;
constexpr uint32_t ID_MENU_DELETE_DOWNLOAD = WM_APP_BASE + 2304;
constexpr uint32_t ID_MENU_INSTALL_GAME = WM_APP_BASE + 2305;
constexpr uint32_t ID_MENU_LAUNCH_GAME = WM_APP_BASE + 2306;
constexpr uint32_t ID_MENU_OPEN_DOWNLOAD_FOLDER = WM_APP_BASE + 2307;
constexpr uint32_t ID_MENU_OPEN_INSTALL_FOLDER = WM_APP_BASE + 2308;
constexpr uint32_t ID_MENU_ADD_INSTALLED_GAME = WM_APP_BASE + 2310;
constexpr uint32_t ID_MENU_REDOWNLOAD = WM_APP_BASE + 2311;
constexpr uint32_t ID_MENU_CHECK_GAME_CONFIG = WM_APP_BASE + 2312;
}  // namespace MainFrameMsg

// The payload of WM_MAINFRAME_SHOW_TIP: posted with PostOwnedMessage, freed by
// the kit after the frame handled it (or when the frame is gone).
struct FrameTipText {
    std::wstring text;
};
