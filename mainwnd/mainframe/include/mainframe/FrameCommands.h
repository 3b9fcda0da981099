#pragma once
// Every request message and menu command of the main frame. Posters on any
// thread use PostMessage (or PostOwnedMessage for a text) to the frame's
// window; nothing is sent. Game ids travel whole in wParam (pointer-sized);
// tile commands carry the tile's container control in wParam. The requests the
// main-window service and the game library post are in MainFrameMessages.h; a
// tip's text (WM_MAINFRAME_SHOW_TIP, WM_MAINFRAME_SHOW_TUSI_TIP) is a new
// wchar_t[] whose release CMainFrame::PostMessage hands to the kit.
#include "mainwnd/MainFrameMessages.h"

#include <cstdint>
#include <string>

namespace MainFrameMsg {
// Frame requests.
constexpr uint32_t WM_MAINFRAME_ADD_LOCAL_GAME = WM_APP_BASE + 1001;        // 0x83E9
constexpr uint32_t WM_MAINFRAME_SHOW_PAGE = WM_APP_BASE + 1004;             // 0x83EC: 0 my games, else store
constexpr uint32_t WM_MAINFRAME_ADD_INSTALLED_GAME = WM_APP_BASE + 1011;    // 0x83F3: game id
// A task of the store side for the user-interface thread: wParam a
// std::function<void()> the kit frees (posted with PostOwnedMessage).
constexpr uint32_t WM_MAINFRAME_STORE_TASK = WM_APP_BASE + 1013;           // 0x83F5
// A page or folder the frame handed to the desktop's opener could not be
// opened (no browser or file manager); posted by the opener's failure handler.
constexpr uint32_t WM_MAINFRAME_PAGE_NOT_OPENED = WM_APP_BASE + 1014;      // 0x83F6: wParam 1 a folder, 0 a page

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

