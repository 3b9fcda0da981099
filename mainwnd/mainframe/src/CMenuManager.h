#pragma once
// CMenuManager: the main frame's five popup menus (main, user, local game,
// purchased game, browser) on the shared CMenuWnd, and what their items do:
// a command posted to the frame, a page in the store browser or a tab switch.
// One member of the frame. It remembers the window of the open tile menu, from
// its opening until the menu goes (OnMenuGone), to close it when its tile
// goes. User-interface thread only.
#include "frame/MenuWnd.h"

#include "GameRecords.h"

class CMainFrameWnd;

class CMenuManager : public IDealNotify {
public:
    enum MenuType { kMainMenu = 0, kUserMenu = 1, kLocalGameMenu = 2, kPurchaseGameMenu = 3, kBrowserMenu = 4 };

    explicit CMenuManager(CMainFrameWnd& frame) : m_frame(frame) {}

    // Opens the menu of that type for the click; the menu window (it deletes
    // itself) or null when none opened.
    CMenuWnd* ShowMenu(int type, const DuiLib::TNotifyUI& click);
    // A tile menu's item posts its command with the tile's game (TileCommand).
    bool DealNotify(DuiLib::CControlUI* ownerControl, int menuType, const DuiLib::CDuiString& itemName) override;
    void OnMenuGone(DuiLib::HWND menu) override;
    // The open tile menu's window; null when none is open.
    DuiLib::HWND OpenTileMenu() const { return m_tileMenu; }
    // The frame removed that tile container: a menu still open for it is
    // destroyed at once, before the container is freed, so that no item is
    // chosen for a tile that is gone (a logout clears every tile).
    void OnTileRemoved(DuiLib::CControlUI* container);

    // One item of the purchased-game menu: visible, and enabled.
    struct ItemState {
        bool visible = false;
        bool enabled = false;
    };
    // The item's state for a game's record (item names as in the menu).
    static ItemState PurchasedItemState(const wchar_t* item, const PurchasedGameRecord& record);

private:
    CMenuWnd* OpenAtMouse(int type, const DuiLib::TNotifyUI& click, int height);
    CMenuWnd* OpenAtTile(int type, const DuiLib::TNotifyUI& click);
    void PlaceAtTile(CMenuWnd& menu, DuiLib::CControlUI* button);

    CMainFrameWnd& m_frame;
    DuiLib::HWND m_tileMenu = nullptr;                 // the open tile menu's window
    DuiLib::CControlUI* m_tileMenuContainer = nullptr;  // its tile's container; compared only
};
