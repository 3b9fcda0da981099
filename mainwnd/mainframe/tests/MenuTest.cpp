// The frame's popup menus: their items per menu and per game status, their
// size and place against the screen's edges, closing on Escape, and what a
// chosen item posts to the frame.
#include "CMenuManager.h"
#include "FrameFixture.h"

#include <QGuiApplication>
#include <QScreen>

namespace frametest {
namespace {

using namespace MainFrameMsg;

// One menu entry as the tests compare it: the name is the key that DealNotify and FindControl
// match, which can differ from the shown text, and both are narrowed to UTF-8 so they compare with
// plain string literals.
struct MenuItemView {
    std::string name;
    std::string text;
    bool visible;
    bool enabled;
};

// Reads every entry of the menu's list in list order, separators included, which is why the user
// menu counts 11. A menu without a list gives an empty vector, not a failure.
std::vector<MenuItemView> Items(CMenuWnd& menu) {
    std::vector<MenuItemView> out;
    CListUI* list = menu.GetList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CControlUI* item = list->GetItemAt(i);
        out.push_back({kittest::Narrow(item->GetName()), kittest::Narrow(item->GetText()), item->IsVisible(), item->IsEnabled()});
    }
    return out;
}

// The window's rectangle in screen coordinates. It starts zeroed, so a call that fills nothing
// reads as width and height 0.
RECT Rect(HWND h) {
    RECT rc{};
    GetWindowRect(h, &rc);
    return rc;
}

// Menu tests on the frame fixture. TearDown destroys a menu window still open before the frame
// goes, so one test's menu does not reach into the next.
class Menus : public FrameFixture {
protected:
    // Builds a click notification from c without sending it. mouse is the point handed to ShowMenu
    // and defaults to {0, 0}; the tile-menu tests pass none, and their menu is placed from the
    // button's position.
    TNotifyUI ClickOn(CControlUI* c, POINT mouse = {}) {
        TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = c;
        msg.ptMouse = mouse;
        return msg;
    }
    void TearDown() override {
        // Only the first menu window found is destroyed; each test leaves at most one open.
        if (HWND menu = FindWindow(L"MenuWnd", nullptr)) DestroyWindow(menu);
        FrameFixture::TearDown();
    }
};

TEST_F(Menus, MainMenuShowsTheAboutItemByItsOwnName) {
    Trap();
    CMenuWnd* menu = wnd->Menus().ShowMenu(CMenuManager::kMainMenu, ClickOn(Find(L"optbtn"), POINT{1000, 20}));
    ASSERT_NE(menu, nullptr);
    const std::vector<MenuItemView> items = Items(*menu);
    // Four entries: settings first, about last.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "系统设置");
    EXPECT_EQ(items[3].name, "关于托瓦仑");
    // The about entry's name and its text differ by one character; commands follow the name, as
    // the check of DealNotify with the text shows.
    EXPECT_EQ(items[3].text, "关于托瓦伦");
    const RECT rc = Rect(menu->GetHWND());
    EXPECT_EQ(rc.right - rc.left, kMenuWidth);
    // The height follows the rule the tile menus show: 30 per entry plus 30, so 4 entries give
    // 150.
    EXPECT_EQ(rc.bottom - rc.top, 150);
    kittest::Pump(20);
    Grab(menu->GetHWND(), "menu-main");
    struct Row {
        const wchar_t* item;
        UINT command;
    };
    // Each entry, chosen by name, posts exactly one command to the frame with wParam 0, since the
    // main menu belongs to no tile.
    for (const Row& row : {Row{L"系统设置", ID_MENU_SETTINGS}, Row{L"帮助中心", ID_MENU_HELP},
                           Row{L"检查更新", ID_MENU_CHECK_UPDATE}, Row{L"关于托瓦仑", ID_MENU_ABOUT}}) {
        trap.seen.clear();
        EXPECT_TRUE(wnd->Menus().DealNotify(Find(L"optbtn"), CMenuManager::kMainMenu, row.item));
        // The command is posted, so it reaches trap.seen only once the event loop runs.
        kittest::Pump(10);
        EXPECT_EQ(trap.seen, (std::vector<std::pair<UINT, WPARAM>>{{row.command, 0}})) << kittest::Narrow(row.item);
    }
    trap.seen.clear();
    // Neither the shown text in place of the name nor an unknown menu kind, 9, is handled, and
    // neither posts anything.
    EXPECT_FALSE(wnd->Menus().DealNotify(Find(L"optbtn"), CMenuManager::kMainMenu, L"关于托瓦伦"));
    EXPECT_FALSE(wnd->Menus().DealNotify(Find(L"optbtn"), 9, L"系统设置"));
    kittest::Pump(10);
    EXPECT_TRUE(trap.seen.empty());
}

TEST_F(Menus, EscapeClosesAMenuWithoutPostingAnything) {
    Trap();
    CMenuWnd* menu = wnd->Menus().ShowMenu(CMenuManager::kUserMenu, ClickOn(Find(L"loginname"), POINT{100, 40}));
    ASSERT_NE(menu, nullptr);
    const HWND h = menu->GetHWND();
    EXPECT_EQ(Rect(h).bottom - Rect(h).top, 273);
    EXPECT_EQ(Items(*menu).size(), 11u) << "eight items and three separators";
    kittest::Pump(20);
    Grab(h, "menu-user");
    // Escape is sent straight to the menu's window; the wait below covers its window going after
    // the key.
    SendMessage(h, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(h); }));
    EXPECT_TRUE(trap.seen.empty());
    // Without the store browser the user and browser menus' items do nothing.
    EXPECT_FALSE(wnd->Menus().DealNotify(Find(L"loginname"), CMenuManager::kUserMenu, L"更改用户"));
    EXPECT_FALSE(wnd->Menus().DealNotify(Find(L"browsermenu"), CMenuManager::kBrowserMenu, L"刷新"));
    // The browser menu still opens with its nine entries, even though choosing them does nothing
    // here.
    CMenuWnd* browser = wnd->Menus().ShowMenu(CMenuManager::kBrowserMenu, ClickOn(Find(L"browsermenu"), POINT{220, 40}));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(Items(*browser).size(), 9u);
    kittest::Pump(20);
    Grab(browser->GetHWND(), "menu-browser");
}

TEST_F(Menus, PurchasedGameItemsFollowTheGameStatus) {
    // name → (visible, enabled) per status, for a game with CD keys, both
    // folders and no registry paths.
    const char* names[] = {"查看CD-KEY", "开始下载", "暂停下载", "删除下载", "安装游戏", "启动游戏",
                           "游戏下载文件夹", "游戏安装文件夹", "创建桌面快捷方式", "手动添加游戏", "重新下载", "配置检测"};
    // Per status: a character per item, '-' hidden, 'o' visible disabled, 'X' visible enabled.
    struct Row {
        int status;
        const char* states;
    };
    // One row per status from 0 to 8, each character lining up with names above. Example, status 1
    // "XXoo--o--XXX": CD key and start enabled; pause and delete shown but disabled; install and
    // launch hidden; download folder shown disabled; install folder and shortcut hidden; the last
    // three enabled.
    const std::vector<Row> rows = {
        {0, "X--------X-X"}, {1, "XXoo--o--XXX"}, {2, "X---X-Xo-XXX"}, {3, "X----oXXXXXX"},
        {4, "X-----X---XX"}, {5, "XoXX--X---XX"}, {6, "XXoX--X---XX"}, {7, "X----XXXXXXX"},
        {8, "X---o-Xo-XXX"},
    };
    // Zero-initialised, so the registry key and path stay empty while the CD key and both folders
    // are set.
    PurchasedGameRecord record{};
    std::wcscpy(record.info.cdKyes, L"AAAA-BBBB");
    std::strcpy(record.savepath, "/games/dl");
    std::strcpy(record.installpath, "/games/in");
    for (const Row& row : rows) {
        record.status = row.status;
        std::string got;
        for (const char* name : names) {
            const auto s = CMenuManager::PurchasedItemState(Util::StringEncoding::fromUtf8(name).c_str(), record);
            // Hidden wins over disabled: an invisible entry is '-' whatever its enabled flag.
            got += !s.visible ? '-' : s.enabled ? 'X' : 'o';
        }
        EXPECT_EQ(got, row.states) << "status " << row.status;
    }
    // The rules that turn on the texts.
    record.status = 3;
    // Against row 3 ("X----oXXXXXX"), where CD key, install folder and manual add are enabled: no
    // CD key hides its entry, and no install path with a registry key and path set leaves the
    // folder shown but disabled and hides manual add.
    record.info.cdKyes[0] = 0;
    record.installpath[0] = 0;
    std::wcscpy(record.info.regKey, L"HKLM\\x");
    std::wcscpy(record.info.regPath, L"path");
    EXPECT_FALSE(CMenuManager::PurchasedItemState(L"查看CD-KEY", record).visible);
    const auto folder = CMenuManager::PurchasedItemState(L"游戏安装文件夹", record);
    EXPECT_TRUE(folder.visible && !folder.enabled);
    EXPECT_FALSE(CMenuManager::PurchasedItemState(L"手动添加游戏", record).visible);
}

TEST_F(Menus, DownloadingGameMenuAndItsPlaceAtTheScreenEdges) {
    SignIn();
    CContainerUI* tile = AddTile(GAME_LIST_PURCHASED, true, 9001);
    PurchasedGameRecord& record = Purchased(9001, GAME_STATUS_DOWNLOADING);
    std::strcpy(record.savepath, "/games/dl");
    static_cast<COptionUI*>(Find(L"purchaseopt")->GetInterface(L"Option"))->Selected(true, false);
    games->sizes[GAME_LIST_PURCHASED] = 1;
    wnd->ShowMyGame(2);
    kittest::Pump(30);
    // The tile's first item is its menu button; its position anchors the menu.
    CControlUI* button = tile->GetItemAt(0);
    ASSERT_NE(button, nullptr);

    // Screen and work area are the same 1280 × 1024, so no panel takes room.
    const RECT screen{0, 0, 1280, 1024}, work{0, 0, 1280, 1024};
    SetScreenForTest(&screen, &work);
    const RECT pos = button->GetPos();
    struct Row {
        int frameX, frameY;
        bool rightEdge, bottomEdge;
    };
    // Three frame positions. The second puts the button's left edge 60 pixels from the right, so
    // buttonX is 1270 − 60 = 1210 and a menu kMenuWidth wide must be pulled left. The third puts
    // its bottom 20 above the screen's end, so buttonY is 994 and the menu opens above.
    for (const Row& row : {Row{10, 10, false, false}, Row{1280 - pos.left - 60, 10, true, false},
                           Row{10, 1024 - pos.bottom - 20, false, true}}) {
        SetWindowPos(frame->Handle(), nullptr, row.frameX, row.frameY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        kittest::Pump(10);
        CMenuWnd* menu = wnd->Menus().ShowMenu(CMenuManager::kPurchaseGameMenu, ClickOn(button));
        ASSERT_NE(menu, nullptr);
        std::vector<std::string> shown;
        int visible = 0;
        for (const MenuItemView& item : Items(*menu))
            if (item.visible) {
                ++visible;
                shown.push_back(item.name + (item.enabled ? "" : " (off)"));
            }
        // The status 5 row of the table above, less the CD key entry.
        EXPECT_EQ(shown, (std::vector<std::string>{"开始下载 (off)", "暂停下载", "删除下载", "游戏下载文件夹", "重新下载",
                                                   "配置检测"}));
        const RECT rc = Rect(menu->GetHWND());
        EXPECT_EQ(rc.right - rc.left, kMenuWidth);
        // Six visible entries give 30 × 7 = 210 pixels.
        EXPECT_EQ(rc.bottom - rc.top, 30 * (visible + 1));
        const int buttonX = row.frameX + pos.left - 10, buttonY = row.frameY + pos.bottom - 10;
        // Against the right edge the menu ends exactly at the screen's right, 1280 − kMenuWidth.
        EXPECT_EQ(rc.left, row.rightEdge ? 1280 - kMenuWidth : buttonX) << "inside the screen";
        // Against the bottom the menu's bottom lies 10 above buttonY: 994 − 10 − 210 = 774 for its
        // top.
        EXPECT_EQ(rc.top, row.bottomEdge ? buttonY - 10 - 30 * (visible + 1) : buttonY);
        if (!row.rightEdge && !row.bottomEdge) {
            kittest::Pump(20);
            Grab(menu->GetHWND(), "menu-purchased-downloading");
        }
        DestroyWindow(menu->GetHWND());
        kittest::Pump(10);
    }
    // Back to the platform's real screen for the rest of the tests.
    SetScreenForTest(nullptr, nullptr);

    // A chosen item posts its command with the tile's game and container.
    Trap();
    EXPECT_TRUE(wnd->Menus().DealNotify(button, CMenuManager::kPurchaseGameMenu, L"暂停下载"));
    kittest::Pump(10);
    // wParam carries the tile's container, and the trapped tile command carries the purchase flag
    // and the game id.
    EXPECT_EQ(trap.seen, (std::vector<std::pair<UINT, WPARAM>>{{ID_MENU_PAUSE_DOWNLOAD, reinterpret_cast<WPARAM>(tile)}}));
    ASSERT_EQ(trap.tileCommands.size(), 1u);
    EXPECT_TRUE(trap.tileCommands[0].purchase);
    EXPECT_EQ(trap.tileCommands[0].gameId, 9001);
    // No tile behind the button, or no record: no menu.
    games->purchased.erase(9001);
    EXPECT_EQ(wnd->Menus().ShowMenu(CMenuManager::kPurchaseGameMenu, ClickOn(button)), nullptr);
    // With the record already gone, this removes the container's tile as well; both lookups must
    // fail for the menu to be refused.
    games->byContainer.erase(tile);
    EXPECT_EQ(wnd->Menus().ShowMenu(CMenuManager::kPurchaseGameMenu, ClickOn(button)), nullptr);
}

// The open tile menu is remembered from its opening until it goes, however it
// goes: a handle names nothing once its window went, and a later window may
// get the same one.
TEST_F(Menus, TileMenuIsForgottenWhenItGoesByItself) {
    SignIn();
    CContainerUI* tile = AddTile(GAME_LIST_PURCHASED, true, 77);
    Purchased(77, GAME_STATUS_NOT_DOWNLOADED);
    CControlUI* button = tile->GetItemAt(0);
    struct Row {
        const char* how;
        std::function<void(CMenuWnd&)> close;
    };
    // Four ways a menu can go by itself. After each, the manager must forget its handle, because a
    // later window may reuse it.
    const std::vector<Row> rows = {
        {"Escape", [](CMenuWnd& m) { PostMessage(m.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"an item chosen", [](CMenuWnd& m) {
             CControlUI* item = m.GetPaintManager().FindControl(L"开始下载");
             ASSERT_NE(item, nullptr);
             m.GetPaintManager().SendNotify(item, L"itemselect");
         }},
        {"the focus gone elsewhere", [this](CMenuWnd& m) { SendMessage(m.GetHWND(), WM_KILLFOCUS, 0, 0); }},
        {"destroyed", [](CMenuWnd& m) { DestroyWindow(m.GetHWND()); }},
    };
    for (const Row& row : rows) {
        CMenuWnd* menu = wnd->Menus().ShowMenu(CMenuManager::kPurchaseGameMenu, ClickOn(button));
        ASSERT_NE(menu, nullptr) << row.how;
        const HWND h = menu->GetHWND();
        EXPECT_EQ(wnd->Menus().OpenTileMenu(), h) << row.how;
        row.close(*menu);
        // Escape and the item choice are posted, so the window goes only once the loop runs.
        ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(h); }, 5000)) << row.how;
        EXPECT_EQ(wnd->Menus().OpenTileMenu(), nullptr) << row.how;
    }
    // A main menu is no tile menu; a tile menu opened after it is remembered.
    CMenuWnd* main = wnd->Menus().ShowMenu(CMenuManager::kMainMenu, ClickOn(Find(L"optbtn"), POINT{1000, 20}));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(wnd->Menus().OpenTileMenu(), nullptr);
    DestroyWindow(main->GetHWND());
    kittest::Pump(10);
    // Still open when its tile goes: it goes first.
    CMenuWnd* menu = wnd->Menus().ShowMenu(CMenuManager::kPurchaseGameMenu, ClickOn(button));
    ASSERT_NE(menu, nullptr);
    const HWND h = menu->GetHWND();
    // RemoveGameTile destroys the tile's open menu at once: the window is gone without any pumping
    // in between.
    games->byContainer.erase(tile);
    EXPECT_TRUE(wnd->RemoveGameTile(GAME_LIST_PURCHASED, tile));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(wnd->Menus().OpenTileMenu(), nullptr);
}

// Edges touching count as inside, so a rectangle equal to the area passes.
bool Inside(const RECT& rc, const RECT& area) {
    return rc.left >= area.left && rc.top >= area.top && rc.right <= area.right && rc.bottom <= area.bottom;
}

// A menu asked for anywhere, as the tray asks for its own (placed first, sized
// after), lies inside the work area: the screen without its panels.
TEST_F(Menus, MenusStayInsideTheWorkArea) {
    // Opens a menu of kind 0 at a point, as the tray does: placed first, then sized to kMenuWidth
    // by height with SWP_NOMOVE. Three 30-pixel items follow. It gives null when Init fails and
    // frees the menu itself in that case.
    auto trayLike = [&](POINT at, int height) {
        auto* menu = new CMenuWnd;  // deletes itself with its window
        if (!menu->Init(&wnd->Menus(), 0, frame->Handle(), at)) {
            delete menu;
            return static_cast<HWND>(nullptr);
        }
        // Sizing after placing checks that a later resize keeps the menu inside the work area.
        SetWindowPos(menu->GetHWND(), nullptr, 0, 0, kMenuWidth, height, SWP_NOMOVE | SWP_NOACTIVATE);
        for (const wchar_t* item : {L"游戏商店", L"我的游戏", L"退出"})
            menu->AddItem((std::wstring(L"name=\"") + item + L"\" text=\"" + item + L"\" height=\"30\"").c_str());
        return menu->GetHWND();
    };

    // The platform's own screen, asked at its bottom-right corner.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect avail = screen->availableGeometry();
    // Turns Qt's left, top, width and height into RECT edges: an area at 0,0 of 1280 × 1024 gives
    // right 1280 and bottom 1024.
    const RECT available{avail.left(), avail.top(), avail.left() + avail.width(), avail.top() + avail.height()};
    // The work area's last pixel, where a 125-pixel menu cannot open downward.
    HWND corner = trayLike(POINT{available.right - 1, available.bottom - 1}, 125);
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(Inside(Rect(corner), available));
    kittest::Pump(20);
    Grab(corner, "menu-tray-corner");
    DestroyWindow(corner);
    kittest::Pump(10);

    // Panels at each edge of a 1280 × 1024 screen.
    const RECT screenRect{0, 0, 1280, 1024};
    struct Row {
        const char* what;
        RECT work;
        POINT at;
    };
    // Each work area is the screen less one panel. In the first row the panel is 40 pixels high
    // (1024 − 984), so the menu must end at or above 984.
    const std::vector<Row> rows = {
        {"panel at the bottom, asked at the corner", {0, 0, 1280, 984}, {1279, 1023}},
        {"panel at the top, asked above it", {0, 32, 1280, 1024}, {1100, 5}},
        {"panel at the top, asked at the origin", {0, 32, 1280, 1024}, {0, 0}},
        {"panel on the left", {48, 0, 1280, 1024}, {0, 500}},
        {"panel on the right, asked past the screen", {0, 0, 1232, 1024}, {1400, 300}},
    };
    for (const Row& row : rows) {
        SetScreenForTest(&screenRect, &row.work);
        HWND tray = trayLike(row.at, 125);
        ASSERT_NE(tray, nullptr) << row.what;
        EXPECT_TRUE(Inside(Rect(tray), row.work)) << row.what;
        // The menu keeps its 125 pixels: it is moved to fit, not shrunk.
        EXPECT_EQ(Rect(tray).bottom - Rect(tray).top, 125) << row.what;
        DestroyWindow(tray);
        // The frame's main menu too, opened at the mouse and sized after.
        SetWindowPos(frame->Handle(), nullptr, row.at.x - 300, row.at.y - 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        CMenuWnd* menu = wnd->Menus().ShowMenu(CMenuManager::kMainMenu, ClickOn(Find(L"optbtn"), POINT{300, 20}));
        ASSERT_NE(menu, nullptr) << row.what;
        EXPECT_TRUE(Inside(Rect(menu->GetHWND()), row.work)) << row.what;
        DestroyWindow(menu->GetHWND());
        kittest::Pump(10);
    }
    SetScreenForTest(nullptr, nullptr);
}

TEST_F(Menus, LocalGameMenuPostsItsCommandsWithItsGame) {
    CContainerUI* tile = AddTile(GAME_LIST_LOCAL, false, 0, "/games/y/run");
    CControlUI* button = tile->GetItemAt(0);
    CMenuWnd* menu = wnd->Menus().ShowMenu(CMenuManager::kLocalGameMenu, ClickOn(button));
    ASSERT_NE(menu, nullptr);
    // Three entries give 30 × 4 = 120 pixels, the same rule as the purchased menu.
    EXPECT_EQ(Rect(menu->GetHWND()).bottom - Rect(menu->GetHWND()).top, 120);
    kittest::Pump(20);
    Grab(menu->GetHWND(), "menu-local");
    Trap();
    // Each entry posts its command with the tile's container as wParam, plus a tile command that
    // is not a purchase and is keyed by the program's path.
    for (auto [item, command] : {std::pair{L"启动游戏", ID_MENU_LOCAL_LAUNCH}, std::pair{L"修改属性", ID_MENU_LOCAL_PROPERTIES},
                                 std::pair{L"删除游戏", ID_MENU_LOCAL_DELETE}}) {
        trap.seen.clear();
        EXPECT_TRUE(wnd->Menus().DealNotify(button, CMenuManager::kLocalGameMenu, item));
        kittest::Pump(10);
        EXPECT_EQ(trap.seen, (std::vector<std::pair<UINT, WPARAM>>{{command, reinterpret_cast<WPARAM>(tile)}}));
        ASSERT_FALSE(trap.tileCommands.empty());
        EXPECT_FALSE(trap.tileCommands.back().purchase);
        EXPECT_EQ(trap.tileCommands.back().gameKey, "/games/y/run");
    }
    // A button that sits in no container: its menu cannot name a tile, so the choice is refused.
    CButtonUI orphan;
    EXPECT_FALSE(wnd->Menus().DealNotify(&orphan, CMenuManager::kLocalGameMenu, L"启动游戏")) << "no container";
}

}  // namespace
}  // namespace frametest
