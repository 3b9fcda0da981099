/*
 * Builds the frame's popup menus and turns a chosen item into an action. ShowMenu opens a CMenuWnd
 * for one of five menu types and fills it with items. Each item's name attribute is what
 * DealNotify later matches. Mouse menus get a fixed height at the click. Tile menus are sized from
 * their visible item count and placed beside the tile button. PurchasedItemState decides, from a
 * game's record, whether each purchased-game item shows and can be clicked. m_tileMenu and
 * m_tileMenuContainer are set by OpenAtTile and cleared by OnMenuGone or OnTileRemoved.
 */
#include "CMenuManager.h"

#include "CMainFrameWnd.h"
#include "mainwnd/IMainWndCore.h"
#include "IBrowserMgr.h"
#include "host/TVRActionReport.h"
#include "mainframe/FrameCommands.h"
#include "store/CStoreBrowser.h"

#include <cwchar>
#include <string>

using namespace DuiLib;
using namespace MainFrameMsg;

namespace {

// Builds one 30-pixel item. The name is matched by DealNotify and the text is what shows. A
// non-negative iconRow picks a 16-pixel strip of the icon image: 48 gives source='0,48,16,64',
// drawn at 12,7 to 28,23. startsHidden suits items whose state is set afterwards.
std::wstring ItemAttributes(const wchar_t* name, const wchar_t* text, int iconRow, bool startsHidden) {
    std::wstring a = L"name=\"" + std::wstring(name) + L"\" text=\"" + text + L"\" height=\"30\"";
    if (iconRow >= 0) {
        wchar_t buf[160];
        std::swprintf(buf, 160, L" bkimage=\"file='MainWnd\\btn_menuitem.png' source='0,%d,16,%d' dest='12,7,28,23'\"",
                      iconRow, iconRow + 16);
        a += buf;
    }
    if (startsHidden) a += L" enabled=\"false\" visible=\"false\"";
    return a;
}

// The name doubles as the text; -1 leaves the item without an icon.
void AddItem(CMenuWnd& menu, const wchar_t* name, int iconRow = -1) {
    menu.AddItem(ItemAttributes(name, name, iconRow, false).c_str());
}

// A 1-pixel divider that carries no name attribute.
void AddSeparator(CMenuWnd& menu) { menu.AddItem(L"height=\"1\" bkimage=\"MainWnd\\bk_menucut.png\""); }

// Counts only visible rows, since the purchased-game menu hides some; a null list counts as 0.
int VisibleItems(CMenuWnd& menu) {
    CListUI* list = menu.GetList();
    int n = 0;
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (list->GetItemAt(i)->IsVisible()) ++n;
    return n;
}

bool Has(const wchar_t* text) { return text && text[0] != L'\0'; }

}  // namespace

// Three outcomes: on is visible and enabled, grey is visible but disabled, and a default ItemState
// is hidden, as is any unlisted name. With s == 5, start is grey, pause and delete are on, and
// install is hidden. With s == 1 it turns round: start is on, pause and delete are grey.
CMenuManager::ItemState CMenuManager::PurchasedItemState(const wchar_t* item, const PurchasedGameRecord& r) {
    const int s = r.status;
    const std::wstring name = item;
    auto on = [] { return ItemState{true, true}; };
    auto grey = [] { return ItemState{true, false}; };
    if (name == L"查看CD-KEY") return Has(r.info.cdKyes) ? on() : ItemState{};
    if (name == L"开始下载") return s == 1 || s == 6 ? on() : s == 5 ? grey() : ItemState{};
    if (name == L"暂停下载") return s == 5 ? on() : s == 1 || s == 6 ? grey() : ItemState{};
    if (name == L"删除下载") return s == 5 || s == 6 ? on() : s == 1 ? grey() : ItemState{};
    if (name == L"安装游戏") return s == 2 ? on() : s == 8 ? grey() : ItemState{};
    if (name == L"启动游戏") return s == 7 ? on() : s == 3 ? grey() : ItemState{};
    // Greyed at status 1, hidden at 0, and otherwise clickable only when savepath is non-empty.
    if (name == L"游戏下载文件夹") {
        if (s == 1) return grey();
        if (s == 0) return {};
        return r.savepath[0] ? on() : grey();
    }
    // Greyed at 2 and 8, clickable at 3 and 7 only with a non-empty installpath, and hidden
    // otherwise.
    if (name == L"游戏安装文件夹") {
        if (s == 2 || s == 8) return grey();
        if (s == 3 || s == 7) return r.installpath[0] ? on() : grey();
        return {};
    }
    if (name == L"创建桌面快捷方式") return s == 3 || s == 7 ? on() : ItemState{};
    // Shown when regPath or regKey is empty, unless the status is 4, 5 or 6.
    if (name == L"手动添加游戏")
        return (!Has(r.info.regPath) || !Has(r.info.regKey)) && s != 4 && s != 5 && s != 6 ? on() : ItemState{};
    if (name == L"重新下载") return s != 0 ? on() : ItemState{};
    if (name == L"配置检测") return on();
    return {};
}

// Opens 50 pixels left of the mouse, converted from frame client to screen coordinates. Then only
// the size changes, to kMenuWidth by the caller's height. Returns null, with the object freed,
// when Init fails.
CMenuWnd* CMenuManager::OpenAtMouse(int type, const TNotifyUI& click, int height) {
    POINT pt{click.ptMouse.x - 50, click.ptMouse.y};
    ClientToScreen(m_frame.GetHWND(), &pt);
    auto* menu = new CMenuWnd;  // deletes itself with its window
    if (!menu->Init(this, type, click.pSender, pt)) {
        delete menu;
        return nullptr;
    }
    SetWindowPos(menu->GetHWND(), nullptr, 0, 0, kMenuWidth, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return menu;
}

// Opens at 0,0. PlaceAtTile moves and sizes the menu once its items exist. The window and the
// button's parent are kept so OnTileRemoved can close it.
CMenuWnd* CMenuManager::OpenAtTile(int type, const TNotifyUI& click) {
    auto* menu = new CMenuWnd;
    if (!menu->Init(this, type, click.pSender, POINT{0, 0})) {
        delete menu;
        return nullptr;
    }
    m_tileMenu = menu->GetHWND();
    m_tileMenuContainer = click.pSender->GetParent();
    return menu;
}

void CMenuManager::OnMenuGone(HWND menu) {
    // A handle is an address: once the menu is gone, a later window may get
    // the same one, and a later tile its container's.
    if (menu != m_tileMenu) return;
    m_tileMenu = nullptr;
    m_tileMenuContainer = nullptr;
}

void CMenuManager::OnTileRemoved(CControlUI* container) {
    if (!m_tileMenu || container != m_tileMenuContainer) return;
    // Both fields are cleared before DestroyWindow. A later OnMenuGone for this handle then finds
    // no match. IsWindow skips a handle that is already gone.
    const HWND menu = m_tileMenu;
    m_tileMenu = nullptr;
    m_tileMenuContainer = nullptr;
    if (IsWindow(menu)) DestroyWindow(menu);
}

// The height is one row per visible item plus one: 3 visible items give 4 * kMenuItemHeight. The
// corner starts 10 pixels left of and above the button's bottom-left.
void CMenuManager::PlaceAtTile(CMenuWnd& menu, CControlUI* button) {
    const int h = kMenuItemHeight * (VisibleItems(menu) + 1);
    const RECT pos = button->GetPos();
    POINT pt{pos.left - 10, pos.bottom - 10};
    ClientToScreen(m_frame.GetHWND(), &pt);
    // The work area, not the whole screen: a panel at the bottom would hide
    // the menu's lower items. The menu keeps itself inside it besides.
    const RECT work = CMenuWnd::WorkArea(m_frame.GetHWND());
    // A menu running past the right edge is shifted so its right side meets that edge.
    if (pt.x + 8 < work.left) pt.x = work.left + 8;
    else if (pt.x + kMenuWidth > work.right) pt.x = work.right - kMenuWidth;
    if (pt.y + h > work.bottom) pt.y = pt.y - 10 - h;  // opens above the button
    SetWindowPos(menu.GetHWND(), nullptr, pt.x, pt.y, kMenuWidth, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns null without a frame window or a sender. Each case opens the window before adding items,
// and returns null if the open fails.
CMenuWnd* CMenuManager::ShowMenu(int type, const TNotifyUI& click) {
    if (!m_frame.GetHWND() || !click.pSender) return nullptr;
    switch (type) {
    case kMainMenu: {
        CMenuWnd* menu = OpenAtMouse(type, click, 150);
        if (!menu) return nullptr;
        AddItem(*menu, L"系统设置", 48);
        AddItem(*menu, L"帮助中心");
        AddItem(*menu, L"检查更新");
        // Added by hand because its name and shown text differ; DealNotify matches the name.
        menu->AddItem(ItemAttributes(L"关于托瓦仑", L"关于托瓦伦", -1, false).c_str());
        return menu;
    }
    case kUserMenu: {
        CMenuWnd* menu = OpenAtMouse(type, click, 273);
        if (!menu) return nullptr;
        AddItem(*menu, L"我的主页");
        AddSeparator(*menu);
        AddItem(*menu, L"我的订单", 80);
        AddItem(*menu, L"我的CD-KEY", 16);
        AddItem(*menu, L"我的交易日志");
        AddItem(*menu, L"我的优惠券", 0);
        AddSeparator(*menu);
        AddItem(*menu, L"密码修改");
        AddItem(*menu, L"邮箱修改");
        AddSeparator(*menu);
        AddItem(*menu, L"更改用户", 32);
        return menu;
    }
    case kBrowserMenu: {
        CMenuWnd* menu = OpenAtMouse(type, click, 300);
        if (!menu) return nullptr;
        for (const wchar_t* name : {L"向前", L"向后", L"刷新", L"首页", L"推荐", L"排行", L"厂商", L"购物车", L"我的游戏"})
            AddItem(*menu, name);
        return menu;
    }
    case kLocalGameMenu: {
        CMenuWnd* menu = OpenAtTile(type, click);
        if (!menu) return nullptr;
        AddItem(*menu, L"启动游戏", 64);
        AddItem(*menu, L"修改属性");
        AddItem(*menu, L"删除游戏", 128);
        // Placed only after the items exist, since the height counts them.
        PlaceAtTile(*menu, click.pSender);
        return menu;
    }
    case kPurchaseGameMenu: {
        // The tile is found from the clicked button's parent, the same control DealNotify and
        // OnTileRemoved use. Without the manager, the tile or its record, no window is created.
        IFrameGameManager* games = m_frame.Games();
        IFrameGameTile* tile = games ? games->FindItemByControl(click.pSender->GetParent()) : nullptr;
        if (!tile) return nullptr;
        PurchasedGameRecord record;
        record.status = GAME_STATUS_NOT_DOWNLOADED;
        if (!games->GetPurchaseGame(tile->GetGameId(), record)) return nullptr;
        CMenuWnd* menu = OpenAtTile(type, click);
        if (!menu) return nullptr;
        // The names must equal those in PurchasedItemState and in DealNotify's table.
        const struct {
            const wchar_t* name;
            int icon;
        } items[] = {{L"查看CD-KEY", 16}, {L"开始下载", -1},      {L"暂停下载", -1},         {L"删除下载", -1},
                     {L"安装游戏", -1},   {L"启动游戏", 64},      {L"游戏下载文件夹", -1},   {L"游戏安装文件夹", -1},
                     {L"创建桌面快捷方式", -1}, {L"手动添加游戏", -1}, {L"重新下载", 112}, {L"配置检测", 96}};
        for (const auto& item : items) {
            // Each item starts hidden and disabled, then takes the record's state; an item AddItem
            // fails to create is skipped.
            CListLabelElementUI* added = menu->AddItem(ItemAttributes(item.name, item.name, item.icon, true).c_str());
            if (!added) continue;
            const ItemState state = PurchasedItemState(item.name, record);
            added->SetVisible(state.visible);
            added->SetEnabled(state.enabled);
        }
        PlaceAtTile(*menu, click.pSender);
        return menu;
    }
    default:
        return nullptr;
    }
}

// Returns true only when the item was recognised and acted on. Actions mostly reach the frame as
// messages posted to its window.
bool CMenuManager::DealNotify(CControlUI* ownerControl, int menuType, const CDuiString& itemName) {
    const HWND frame = m_frame.GetHWND();
    if (!frame) return false;
    auto post = [frame](UINT message, WPARAM wParam = 0) {
        DuiLib::PostMessage(frame, message, wParam, 0);
        return true;
    };
    const std::wstring name = itemName.GetData();
    switch (menuType) {
    case kMainMenu:
        if (name == L"系统设置") return post(ID_MENU_SETTINGS);
        if (name == L"帮助中心") return post(ID_MENU_HELP);
        if (name == L"检查更新") return post(ID_MENU_CHECK_UPDATE);
        if (name == L"关于托瓦仑") return post(ID_MENU_ABOUT);
        return false;
    case kUserMenu: {
        IBrowserWnd* browser = m_frame.Browser();
        if (!browser) return false;
        if (name == L"更改用户") return post(ID_MENU_CHANGE_USER);
        // Every user item but change-user first posts page 1. An unrecognised name does so too,
        // then returns false.
        post(WM_MAINFRAME_SHOW_PAGE, 1);
        IAPP_interface::IAppCore* core = m_frame.Core() ? m_frame.Core()->AppCore() : nullptr;
        // A non-zero action is reported first; 0, used for the home page, reports nothing. Then
        // the user-centre page for the path is loaded.
        auto load = [&](int action, const char* path) {
            if (action) CTVRReportHelper report(action, core);
            browser->LoadURL(CStoreBrowser::UserCenterPage(path).c_str());
            return true;
        };
        if (name == L"我的主页") return load(0, "/user/my.do");
        if (name == L"我的订单") return load(ACT_PERCENTER_MYORDER, "/user/order/list.do");
        if (name == L"我的CD-KEY") return load(ACT_PERCENTER_CDKEY, "/user/game/cd_key_list.do");
        if (name == L"我的交易日志") return load(ACT_PERCENTER_PAYMENT, "/user/order/log_list.do");
        if (name == L"我的优惠券") return load(ACT_PERCENTER_COUPON, "/user/order/coupon.do");
        if (name == L"密码修改") return post(ID_MENU_CHANGE_PASSWORD);
        if (name == L"邮箱修改") return post(ID_MENU_CHANGE_EMAIL);
        return false;
    }
    case kLocalGameMenu:
    case kPurchaseGameMenu: {
        // The owner is the tile button; its parent is the container the game manager knows.
        CControlUI* container = ownerControl ? ownerControl->GetParent() : nullptr;
        if (!container) return false;
        // The menu is open, so its tile is still there (a tile that goes closes
        // its menu first): the game is read now and travels with the command.
        IFrameGameManager* games = m_frame.Games();
        IFrameGameTile* tile = games ? games->FindItemByControl(container) : nullptr;
        if (!tile) return false;
        TileCommand what;
        what.container = container;
        what.purchase = tile->IsPurchase();
        what.gameId = tile->GetGameId();
        what.gameKey = tile->GetGameKey();
        // Where a name is in both menus, as 启动游戏 is, the type column picks ID_MENU_LOCAL_LAUNCH or
        // ID_MENU_LAUNCH_GAME.
        static const struct {
            int type;
            const wchar_t* name;
            UINT command;
        } table[] = {
            {kLocalGameMenu, L"启动游戏", ID_MENU_LOCAL_LAUNCH},
            {kLocalGameMenu, L"修改属性", ID_MENU_LOCAL_PROPERTIES},
            {kLocalGameMenu, L"删除游戏", ID_MENU_LOCAL_DELETE},
            {kPurchaseGameMenu, L"查看CD-KEY", ID_MENU_VIEW_CDKEY},
            {kPurchaseGameMenu, L"开始下载", ID_MENU_START_DOWNLOAD},
            {kPurchaseGameMenu, L"暂停下载", ID_MENU_PAUSE_DOWNLOAD},
            {kPurchaseGameMenu, L"删除下载", ID_MENU_DELETE_DOWNLOAD},
            {kPurchaseGameMenu, L"安装游戏", ID_MENU_INSTALL_GAME},
            {kPurchaseGameMenu, L"启动游戏", ID_MENU_LAUNCH_GAME},
            {kPurchaseGameMenu, L"游戏下载文件夹", ID_MENU_OPEN_DOWNLOAD_FOLDER},
            {kPurchaseGameMenu, L"游戏安装文件夹", ID_MENU_OPEN_INSTALL_FOLDER},
            {kPurchaseGameMenu, L"创建桌面快捷方式", ID_MENU_CREATE_SHORTCUT},
            {kPurchaseGameMenu, L"手动添加游戏", ID_MENU_ADD_INSTALLED_GAME},
            {kPurchaseGameMenu, L"重新下载", ID_MENU_REDOWNLOAD},
            {kPurchaseGameMenu, L"配置检测", ID_MENU_CHECK_GAME_CONFIG},
        };
        for (const auto& row : table)
            if (row.type == menuType && name == row.name) return PostTileCommand(frame, row.command, std::move(what));
        return false;
    }
    case kBrowserMenu: {
        IBrowserWnd* browser = m_frame.Browser();
        if (!browser) return false;
        // Paths are appended without a leading slash, as in the root followed by provider.
        const std::string store = CStoreBrowser::StoreRoot();  // ends with '/'
        if (name == L"向前") browser->GoBack();
        else if (name == L"向后") browser->GoForward();
        else if (name == L"刷新") browser->Reload(true);  // a normal reload, from the cache
        else if (name == L"首页") browser->LoadURL(store.c_str());
        else if (name == L"推荐") browser->LoadURL((store + "game/list/status/recommend").c_str());
        else if (name == L"排行") browser->LoadURL((store + "game/list/sort/view").c_str());
        else if (name == L"厂商") browser->LoadURL((store + "provider").c_str());
        else if (name == L"购物车") browser->LoadURL((store + "cart/show").c_str());
        else if (name == L"我的游戏") m_frame.SelectTab(L"shop");
        else return false;
        return true;
    }
    default:
        return false;
    }
}
