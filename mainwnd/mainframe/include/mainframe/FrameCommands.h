#pragma once
// Every request message and menu command of the main frame. Posters on any
// thread use PostMessage (or PostOwnedMessage for a text) to the frame's
// window; nothing is sent. Game ids travel whole in wParam (pointer-sized);
// a tile menu's command carries a TileCommand (PostTileCommand). The requests the
// main-window service and the game library post are in MainFrameMessages.h; a
// tip's text (WM_MAINFRAME_SHOW_TIP, WM_MAINFRAME_SHOW_TUSI_TIP) is a new
// wchar_t[] whose release CMainFrame::PostMessage hands to the kit.
#include "mainwnd/MainFrameMessages.h"

#include "duilib/UIBase.h"

#include <cstdint>
#include <memory>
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

// The commands of the two tile menus.
constexpr bool IsTileCommand(uint32_t message) {
    return (message >= ID_MENU_LOCAL_LAUNCH && message <= ID_MENU_LOCAL_PROPERTIES) ||
           (message >= ID_MENU_VIEW_CDKEY && message <= ID_MENU_CHECK_GAME_CONFIG);
}

// What a tile menu's command acts on: the game it was chosen for, and the tile
// container that showed it then. A command acts on that game's tile only; when
// the game is gone, or another game's tile lies at that container's address by
// now, it does nothing. The container is compared, never read.
struct TileCommand {
    const void* container = nullptr;
    bool purchase = false;
    int64_t gameId = 0;    // purchased games
    std::string gameKey;   // local games: the executable path
};

// Posts a tile command to the frame; the kit owns the payload (any thread).
// false when the frame is gone.
inline bool PostTileCommand(DuiLib::HWND frame, uint32_t command, TileCommand what) {
    return DuiLib::PostOwnedMessage(frame, command, std::make_unique<TileCommand>(std::move(what)));
}
}  // namespace MainFrameMsg
