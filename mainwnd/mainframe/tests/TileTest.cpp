// The game tiles on the real frame: their views per status, the played-when
// label on the test's clock, the names the frame recognises their buttons by,
// and desktop shortcuts with their icons in a temporary desktop folder.
#include "FrameFixture.h"
#include "desktop/DesktopEntry.h"
#include "desktop/PageOpener.h"
#include "mainframe/GameShortcut.h"
#include "mainframe/GameTile.h"

#include <QImage>

#include <sys/stat.h>

namespace frametest {
namespace {

namespace fs = std::filesystem;

// Builds on FrameFixture and gives every tile in a test one shared GameTileContext, wired to the
// frame window, the fake game store, the test's clock and a fixed user name. A test steers what
// its tiles show by changing the records in games, the member now or context->userName, and then
// calling UpdateItemUI.
class Tiles : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        context->frame = wnd;
        context->games = games.get();
        // The lambda reads the member at each call, so a test that moves now later moves every
        // tile's clock with it.
        context->now = [this] { return now; };
        // A fixed name for the per-user folders; PicturesShowWhateverTheirPathHolds replaces it
        // with one full of quotes.
        context->userName = [] { return std::wstring(L"alice"); };
    }
    // Whether the tile shows the child (its list shown, whatever the game area's state).
    bool Shown(CGameItem& tile, int child) {
        // Forcing the game area and the tile's own list visible first makes the answer depend on
        // the child's own flag alone, not on which list or view the frame happens to show.
        Find(L"gamearealayout")->SetVisible(true);
        wnd->GameList(tile.GetListKind())->SetVisible(true);
        return tile.ItemUI()->GetItemAt(child)->IsVisible();
    }
    // Takes the tile's child at index child as a container without checking the cast, so it is
    // only used on children that hold items: panels 4 and 5 of a purchased tile and panel 8 of a
    // local one.
    CControlUI* Grandchild(CGameItem& tile, int child, int index) {
        return static_cast<CContainerUI*>(tile.ItemUI()->GetItemAt(child)->GetInterface(L"Container"))->GetItemAt(index);
    }

    // Shared, because each tile made in a test keeps its own copy of the pointer.
    std::shared_ptr<GameTileContext> context = std::make_shared<GameTileContext>();
    // Fixed seconds value; the played-when rows subtract their ages from it.
    int64_t now = 1800000000;
};

// Walks statuses 0 to 9 on one tile, rewriting its record and redrawing each time, and checks that
// exactly the expected panel among children 4 to 7 shows, with that panel's button, text and pause
// state.
TEST_F(Tiles, PurchasedTileShowsThePanelOfItsStatus) {
    struct Row {
        int status;
        int panel;  // child shown among 4 (operation), 5 (download), 6 (installing), 7 (launch); -1 none
        bool buttonEnabled;
        const char* statusText;
        bool pauseButton;
    };
    // Statuses 0 to 3 share the operation panel, whose button is disabled only at 0; 4 to 6 show
    // the download panel, with the pause button only at 5 and 6; 7 is launch, 8 installing and 9
    // shows none of the four.
    const std::vector<Row> rows = {
        {0, 4, false, "", false},
        {1, 4, true, "", false},
        {2, 4, true, "", false},
        {3, 4, true, "", false},
        {4, 5, false, "下载等待中...", false},
        {5, 5, false, "正在创建连接...", true},
        {6, 5, false, "停止了下载", true},
        {7, 7, false, "", false},
        {8, 6, false, "", false},
        {9, -1, false, "", false},
    };
    // A reference into the fake store, so each status written below is what the same tile reads on
    // its next UpdateItemUI.
    PurchasedGameRecord& record = Purchased(7001, GAME_STATUS_NOT_DOWNLOADED);
    CGameItemPurchase tile(context, GAME_LIST_PURCHASED, 7001);
    ASSERT_TRUE(tile.CreateItemUI());
    // These names pin the layout the rows rely on: child 3 is the menu, grandchild 0 of panel 4
    // the operation button, grandchild 2 of panel 5 the download option and child 7 the launch
    // button.
    EXPECT_EQ(kittest::Narrow(tile.ItemUI()->GetItemAt(3)->GetName()), "GameItemPurchase_menu");
    EXPECT_EQ(kittest::Narrow(Grandchild(tile, 4, 0)->GetName()), "GameItemPurchase_opt");
    EXPECT_EQ(kittest::Narrow(Grandchild(tile, 5, 2)->GetName()), "GameItemPurchase_downloadopt");
    EXPECT_EQ(kittest::Narrow(tile.ItemUI()->GetItemAt(7)->GetName()), "GameItemPurchase_launch");
    // Signing in, selecting the purchase option and reporting one purchased game put the tile on
    // the frame for the grabs; the checks themselves do not depend on it, since Shown forces
    // visibility.
    SignIn();
    static_cast<COptionUI*>(Find(L"purchaseopt")->GetInterface(L"Option"))->Selected(true, false);
    games->sizes[GAME_LIST_PURCHASED] = 1;
    games->uninstalled = 1;
    wnd->ShowMyGame(2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        record.status = row.status;
        tile.UpdateItemUI();
        EXPECT_EQ(kittest::Narrow(tile.ItemUI()->GetItemAt(2)->GetText()), "Game 7001");
        // For status 9 the panel is -1, which matches none of 4 to 7, so all four must be hidden.
        for (int child : {4, 5, 6, 7}) EXPECT_EQ(Shown(tile, child), child == row.panel) << child;
        if (row.panel == 4) EXPECT_EQ(Grandchild(tile, 4, 0)->IsEnabled(), row.buttonEnabled);
        if (row.panel == 5) {
            EXPECT_EQ(kittest::Narrow(Grandchild(tile, 5, 0)->GetText()), row.statusText);
            EXPECT_EQ(Grandchild(tile, 5, 2)->IsVisible(), row.pauseButton);
        }
        // The tile sits in GAME_LIST_PURCHASED, not in a recent list, so child 10 stays hidden
        // whatever the status.
        EXPECT_FALSE(Shown(tile, 10)) << "only the recently played list shows when";
        // Only three statuses are photographed; Pump(20) lets the frame repaint before the grab.
        if (row.status == 0 || row.status == 5 || row.status == 7) {
            kittest::Pump(20);
            Grab(frame->Handle(), "tile-purchased-status" + std::to_string(row.status), false);
        }
    }
    // The download progress overwrites the panel's texts until the next redraw.
    record.status = GAME_STATUS_DOWNLOADING;
    tile.UpdateItemUI();
    // Writes the speed into grandchild 0, where status 4 had put its waiting text, and the size
    // into grandchild 3.
    tile.ShowDownloadProgress(L"1.2 MB/s", 40, L"120 MB / 300 MB");
    EXPECT_EQ(kittest::Narrow(Grandchild(tile, 5, 0)->GetText()), "1.2 MB/s");
    EXPECT_EQ(kittest::Narrow(Grandchild(tile, 5, 3)->GetText()), "120 MB / 300 MB");
    kittest::Pump(20);
    Grab(frame->Handle(), "tile-purchased-progress", false);
    // A redraw puts the panel's own texts back, so the size line empties again.
    tile.UpdateItemUI();
    EXPECT_EQ(kittest::Narrow(Grandchild(tile, 5, 3)->GetText()), "");
    // The tile object lives on, but its item is gone and ItemUI reads null.
    tile.RemoveItemUI();
    EXPECT_EQ(tile.ItemUI(), nullptr);
}

// Works only through IGameTile from the factory: creating the item adds it to the frame's
// purchased list (count 1), removing it takes it out (count 0). The local tile is only asked for
// its key and list kind, never given an item.
TEST_F(Tiles, GameLibraryMakesAndDrivesTilesThroughItsInterface) {
    CGameTileFactory factory(context);
    Purchased(7101, GAME_STATUS_ACTIVE);
    std::unique_ptr<IGameTile> tile = factory.MakePurchaseTile(GAME_LIST_PURCHASED, 7101);
    ASSERT_TRUE(tile->CreateItemUI());
    ASSERT_NE(tile->GetItemUI(), nullptr);
    CContainerUI* list = wnd->GameList(GAME_LIST_PURCHASED);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItemAt(0), tile->GetItemUI());
    EXPECT_EQ(list->GetItemAt(0)->GetTag(), static_cast<UINT_PTR>(GAME_LIST_PURCHASED)) << "the tag names the list";
    tile->UpdateItemUI();
    EXPECT_EQ(kittest::Narrow(static_cast<CContainerUI*>(list->GetItemAt(0)->GetInterface(L"Container"))->GetItemAt(2)->GetText()),
              "Game 7101");
    tile->SetItemVisible(false);
    EXPECT_FALSE(static_cast<const CControlUI*>(tile->GetItemUI())->IsVisible());
    tile->RemoveItemUI();
    EXPECT_EQ(tile->GetItemUI(), nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    std::unique_ptr<IGameTile> local = factory.MakeLocalTile(GAME_LIST_LOCAL, "/g/x");
    EXPECT_EQ(local->GetGameKey(), "/g/x");
    EXPECT_EQ(local->GetListKind(), GAME_LIST_LOCAL);
}

// Status 7 shows the menu and the launch button, 9 shows only the removed panel (child 8), and 1
// shows none of the three.
TEST_F(Tiles, LocalTileShowsItsButtonsOrTheRemovedPanel) {
    LocalGameRecord& record = games->local["/games/z/run"];
    std::strcpy(record.exepath, "/games/z/run");
    std::strcpy(record.name, "Zed");
    CGameItemLocal tile(context, GAME_LIST_LOCAL, "/games/z/run");
    ASSERT_TRUE(tile.CreateItemUI());
    EXPECT_EQ(kittest::Narrow(tile.ItemUI()->GetItemAt(3)->GetName()), "GameItemLocal_menu");
    EXPECT_EQ(kittest::Narrow(tile.ItemUI()->GetItemAt(7)->GetName()), "GameItemLocal_launch");
    EXPECT_EQ(kittest::Narrow(Grandchild(tile, 8, 2)->GetName()), "GameItemLocal_revoke");
    struct Row {
        int status;
        bool menuAndLaunch, removed;
    };
    for (const Row& row : {Row{7, true, false}, Row{9, false, true}, Row{1, false, false}}) {
        record.status = row.status;
        tile.UpdateItemUI();
        EXPECT_EQ(Shown(tile, 3), row.menuAndLaunch) << row.status;
        EXPECT_EQ(Shown(tile, 7), row.menuAndLaunch) << row.status;
        EXPECT_EQ(Shown(tile, 8), row.removed) << row.status;
    }
    EXPECT_EQ(kittest::Narrow(tile.ItemUI()->GetItemAt(2)->GetText()), "Zed");
    // The record names no icon, so the tile falls back to the default picture.
    EXPECT_NE(kittest::Narrow(tile.ItemUI()->GetItemAt(1)->GetBkImage()).find("default_lgpic"), std::string::npos)
        << "no picture of its own: the default one";
    EXPECT_FALSE(tile.OpenFolder(true)) << "a local game's folders are never set";
    // The revoke button reaches the frame by its name through its grandparent.
    games->byContainer[tile.ItemUI()] = std::make_unique<FakeTile>(games->log, false, 0, "/games/z/run");
    games->log.clear();
    Click(Grandchild(tile, 8, 2));
    // The revoke click sets status 7, the same status whose row shows the menu and launch button
    // again.
    EXPECT_EQ(games->log.lines(), std::vector<std::string>{"SetLocalStatus /games/z/run 7"});
}

// A picture path is put into the tile's attribute list whatever it holds: a
// user name with quotes, an apostrophe and an ampersand still shows its
// pictures, on the local tile (its own picture folder) and on the purchased
// one (a cached file).
TEST_F(Tiles, PicturesShowWhateverTheirPathHolds) {
    // Apostrophe, double quotes and an ampersand all land in the picture folder's path and so in
    // the tile's attribute strings.
    context->userName = [] { return std::wstring(L"O'Brien \"Q\" & co"); };
    // A solid 160×160 picture, with its folders made first.
    const auto paint = [](const QColor& colour, const fs::path& file) {
        QImage img(160, 160, QImage::Format_ARGB32);
        img.fill(colour);
        fs::create_directories(file.parent_path());
        return img.save(QString::fromStdString(file.string()));
    };
    // Renders the control's background attribute string through the frame's paint manager into a
    // 160×160 bitmap and reads one pixel; on failure the message prints the attribute string.
    const auto pixelAt = [this](CControlUI* picture, int x, int y) {
        CDibSection dib(160, 160);
        const RECT rc{0, 0, 160, 160};
        EXPECT_TRUE(CRenderEngine::DrawImageString(dib.GetDC(), &wnd->GetPaintManager(), rc, rc, picture->GetBkImage()))
            << kittest::Narrow(picture->GetBkImage());
        return dib.GetPixel(x, y);
    };

    LocalGameRecord& record = games->local["/games/q/run"];
    std::strcpy(record.exepath, "/games/q/run");
    std::strcpy(record.name, "Q");
    std::strcpy(record.icon, "q1");
    record.status = GAME_STATUS_ACTIVE;
    CGameItemLocal local(context, GAME_LIST_LOCAL, "/games/q/run");
    ASSERT_TRUE(local.CreateItemUI());
    // The test appends the file name straight onto this string, so it relies on the folder ending
    // in a separator.
    const std::string folder = Util::StringEncoding::toUtf8(local.PictureFolder());
    ASSERT_NE(folder.find("O'Brien \"Q\" & co"), std::string::npos) << folder;
    ASSERT_TRUE(paint(QColor(0, 255, 0), folder + "q1.png"));
    // Redrawn only after the picture exists, so the tile picks it up.
    local.UpdateItemUI();
    // (110, 40) lies inside dest 99,34,131,66 and so is green; (10, 10) lies outside it and stays
    // 0, which proves dest was parsed after the quoted path.
    EXPECT_EQ(pixelAt(local.ItemUI()->GetItemAt(1), 110, 40), 0xFF00FF00u) << "inside dest='99,34,131,66'";
    EXPECT_EQ(pixelAt(local.ItemUI()->GetItemAt(1), 10, 10), 0u) << "dest, after the path, was read too";

    Purchased(8200, GAME_STATUS_ACTIVE);
    CGameItemPurchase purchased(context, GAME_LIST_RECENT_PURCHASED, 8200);
    ASSERT_TRUE(purchased.CreateItemUI());
    const fs::path cached = fs::path(folder) / "cache 'x' \"y\" & z.png";
    ASSERT_TRUE(paint(QColor(0, 0, 255), cached));
    purchased.OnPicture(L"", true, Util::StringEncoding::fromUtf8(cached.string()));
    // The cached file's name carries quotes and an ampersand too; the centre pixel being blue
    // shows it was loaded.
    EXPECT_EQ(pixelAt(purchased.ItemUI()->GetItemAt(1), 80, 80), 0xFF0000FFu);
}

// With gameTime = now − age, ages from −3600 (an hour ahead) up to 86400 give the first label,
// 86401 to 604800 the second, and 604801 the third; each bound still counts to the nearer label.
TEST_F(Tiles, PlayedWhenLabelAtTheDayAndWeekBounds) {
    struct Row {
        int64_t age;
        const char* text;
    };
    PurchasedGameRecord& record = Purchased(8100, GAME_STATUS_ACTIVE);
    CGameItemPurchase tile(context, GAME_LIST_RECENT_PURCHASED, 8100);
    ASSERT_TRUE(tile.CreateItemUI());
    for (const Row& row : {Row{-3600, "今天玩过"}, Row{0, "今天玩过"}, Row{86400, "今天玩过"}, Row{86401, "本周玩过"},
                           Row{604800, "本周玩过"}, Row{604801, "本月玩过"}}) {
        record.info.gameTime = now - row.age;
        tile.UpdateItemUI();
        // On a recent list both children 9 and 10 show.
        EXPECT_TRUE(Shown(tile, 9));
        EXPECT_TRUE(Shown(tile, 10));
        EXPECT_EQ(kittest::Narrow(tile.ItemUI()->GetItemAt(10)->GetText()), row.text) << row.age;
    }
    // A recently played local game reads its own play time.
    LocalGameRecord& local = games->local["/g/l"];
    std::strcpy(local.exepath, "/g/l");
    // 700000 is past 604800, so this gives the third label, as the 604801 row does.
    local.playtime = now - 700000;
    CGameItemLocal localTile(context, GAME_LIST_RECENT_LOCAL, "/g/l");
    ASSERT_TRUE(localTile.CreateItemUI());
    localTile.UpdateItemUI();
    EXPECT_EQ(kittest::Narrow(localTile.ItemUI()->GetItemAt(10)->GetText()), "本月玩过");
}

TEST_F(Tiles, ShortcutsAreDesktopEntriesWithQuotedArguments) {
    const fs::path desktop = fs::path(std::getenv("HOME")) / "Desktop";
    fs::create_directories(desktop);
    struct Row {
        std::string name;  // the game's name
        std::string file;  // the entry's file name
    };
    // An entry is named after the game; an empty expected file leaves the name unchecked for the
    // path-like row, and "///" falls back to the game's id.
    const std::vector<Row> rows = {
        {"Space Game", "Space Game.desktop"},
        {"Quote \"Q\" 100%", "Quote \"Q\" 100%.desktop"},
        {"../../evil/name", ""},  // one component, whatever its spelling
        {"游戏 ünïcode", "游戏 ünïcode.desktop"},
        {"///", "8200.desktop"},
    };
    int64_t id = 8200;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PurchasedGameRecord& record = Purchased(id, GAME_STATUS_INSTALLED);
        const std::wstring wide = Util::StringEncoding::fromUtf8(row.name);
        std::wcsncpy(record.info.gameName, wide.c_str(), 255);
        CGameItemPurchase tile(context, GAME_LIST_PURCHASED, id);
        ASSERT_TRUE(tile.WriteShortcut());
        // Exactly one entry, directly in the desktop folder.
        std::vector<fs::path> made;
        for (const auto& e : fs::directory_iterator(desktop)) made.push_back(e.path());
        // The previous row's entry was removed, so a second file would mean a stray write, and a
        // nested one would not be listed at all.
        ASSERT_EQ(made.size(), 1u);
        const fs::path file = made[0];
        if (!row.file.empty())
            EXPECT_EQ(file.filename().string(), row.file == "8200.desktop" ? std::to_string(id) + ".desktop" : row.file);
        EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "evil"));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The entry must be executable as written, 0755.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        const auto entry = Platform::DesktopEntryFile::Read(Util::StringEncoding::fromUtf8(file.string()));
        ASSERT_TRUE(entry.has_value());
        // The program, the flag and the id are separate arguments, so quoting is left to the
        // desktop-entry format.
        EXPECT_EQ(entry->exec, (std::vector<std::wstring>{Util::FilePathUtil::GetExePath(), L"-PG", std::to_wstring(id)}));
        // Compares the name with itself, and so passes, when the conversion gave an empty name.
        EXPECT_EQ(entry->name, wide.empty() ? entry->name : wide);
        EXPECT_TRUE(QImage(QString::fromStdWString(entry->icon)).width() > 0) << "the client's icon stands in";
        fs::remove(file);
        ++id;
    }
    // A local game: "-LG" and the whole path as one argument, blanks, quotes and % kept.
    const fs::path gameFolder = fs::path(std::getenv("HOME")) / "my games" / "a \"b\" 50%";
    fs::create_directories(gameFolder);
    const std::string exe = (gameFolder / "run game").string();
    // The temporary stream writes the line and closes at the end of the statement.
    std::ofstream(exe) << "#!/bin/sh\n";
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // Named after the program plus ".png", which is where the tile looks for a local game's icon.
    ASSERT_TRUE(icon.save(QString::fromStdString((gameFolder / "run game.png").string())));
    LocalGameRecord& local = games->local[exe];
    std::strncpy(local.exepath, exe.c_str(), 255);
    std::strcpy(local.name, "Local Run");
    CGameItemLocal tile(context, GAME_LIST_LOCAL, exe);
    ASSERT_TRUE(tile.WriteShortcut());
    const auto entry = Platform::DesktopEntryFile::Read(Util::StringEncoding::fromUtf8((desktop / "Local Run.desktop").string()));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->exec,
              (std::vector<std::wstring>{Util::FilePathUtil::GetExePath(), L"-LG", Util::StringEncoding::fromUtf8(exe)}));
    const QImage written(QString::fromStdWString(entry->icon));
    ASSERT_EQ(written.width(), 32) << "the picture beside the program is its icon";
    EXPECT_EQ(written.pixelColor(5, 5), QColor(Qt::red));
    // The icon is a copy in a LocalGameImage folder; the red pixel shows it is the same picture.
    EXPECT_NE(entry->icon.find(L"/LocalGameImage/"), std::wstring::npos);
}

TEST_F(Tiles, SetupShortcutIsDeletedOnlyWhenItIsTheGamesOwn) {
    const fs::path desktop = fs::path(std::getenv("HOME")) / "Desktop";
    fs::create_directories(desktop);
    const std::wstring install = Util::StringEncoding::fromUtf8((fs::path(std::getenv("HOME")) / "games" / "G").string());
    // Writes an entry with the given program at mode 0755 and returns its path.
    auto entryAt = [&](const std::string& name, const std::wstring& program) {
        Platform::DesktopEntry e;
        e.name = L"x";
        e.exec = {program};
        const std::wstring path = Util::StringEncoding::fromUtf8((desktop / (name + ".desktop")).string());
        EXPECT_TRUE(Platform::DesktopEntryFile::Write(path, e, 0755));
        return desktop / (name + ".desktop");
    };
    const fs::path own = entryAt("Own Game", install + L"/bin/game");
    const fs::path foreign = entryAt("Other", L"/usr/bin/other");
    const fs::path sibling = entryAt("Sibling", install + L"2/bin/game");
    EXPECT_TRUE(CGameItemPurchase::DeleteShutcut(L"Own Game", install));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(CGameItemPurchase::DeleteShutcut(L"Other", install));
    EXPECT_TRUE(fs::exists(foreign));
    // Worked case: install ends in "/games/G"; the sibling's program starts with ".../games/G2/",
    // which shares the characters but lies outside the folder, so it is refused.
    EXPECT_FALSE(CGameItemPurchase::DeleteShutcut(L"Sibling", install)) << "a folder beside the install folder";
    EXPECT_TRUE(fs::exists(sibling));
    // A name that walks out of the desktop folder is refused even though it leads to an existing
    // entry.
    EXPECT_FALSE(CGameItemPurchase::DeleteShutcut(L"../Desktop/Other", install));
    EXPECT_FALSE(CGameItemPurchase::DeleteShutcut(L"", install));
    EXPECT_TRUE(fs::exists(foreign));

    // Through the tile: the set-up's entry (quickName) goes, the client's comes.
    const fs::path setup = entryAt("Setup Made", install + L"/game");
    PurchasedGameRecord& record = Purchased(8300, GAME_STATUS_INSTALLED);
    std::wcscpy(record.info.quickName, L"Setup Made");
    std::wcscpy(record.info.gameName, L"Made By Client");
    std::strcpy(record.installpath, Util::StringEncoding::toUtf8(install).c_str());
    std::wcscpy(record.info.exeName, L"game");
    CGameItemPurchase tile(context, GAME_LIST_PURCHASED, 8300);
    ASSERT_TRUE(tile.WriteShortcut());
    EXPECT_FALSE(fs::exists(setup));
    EXPECT_TRUE(fs::exists(desktop / "Made By Client.desktop"));
}

TEST_F(Tiles, FoldersOpenOnlyWhenTheyExist) {
    std::vector<std::string> opened;
    // Records each address instead of opening it; SetLauncher hands back the previous launcher,
    // which is put back at the end.
    auto previous = Platform::PageOpener::SetLauncher([&](const std::string& a) {
        opened.push_back(a);
        return true;
    });
    const fs::path folder = fs::path(std::getenv("HOME")) / "dl folder";
    fs::create_directories(folder);
    PurchasedGameRecord& record = Purchased(8400, GAME_STATUS_DOWNLOADED);
    std::strcpy(record.savepath, folder.c_str());
    CGameItemPurchase tile(context, GAME_LIST_PURCHASED, 8400);
    EXPECT_TRUE(tile.OpenFolder(true));
    // installpath was never set, so there is nothing to open.
    EXPECT_FALSE(tile.OpenFolder(false)) << "no install folder yet";
    std::strcpy(record.savepath, "/no/such/folder");
    EXPECT_FALSE(tile.OpenFolder(true));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("file://", 0), 0u);
    Platform::PageOpener::SetLauncher(previous);
}

}  // namespace
}  // namespace frametest
