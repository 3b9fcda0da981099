#pragma once
// CMenuManager: the main frame's five popup menus (main, user, local game,
// purchased game, browser) on the shared CMenuWnd, and what their items do:
// a command posted to the frame, a page in the store browser or a tab switch.
// One member of the frame; it keeps no reference to an open menu.
// User-interface thread only.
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
    bool DealNotify(DuiLib::CControlUI* ownerControl, int menuType, const DuiLib::CDuiString& itemName) override;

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
};
