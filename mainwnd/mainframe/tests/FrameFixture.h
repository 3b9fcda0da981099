#pragma once
// The real main frame on the main-window service with stand-in services (the
// core's test harness), the real skin archive, and a recording game manager
// whose tiles are real tile containers of the frame.
#include "CMainFrame.h"
#include "CMainFrameWnd.h"
#include "Harness.h"
#include "TestSkin.h"
#include "frame/HotContainer.h"
#include "mainframe/FrameCommands.h"
#include "mainframe/MainFrame.h"

#include "util/Settings.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace frametest {

using namespace DuiLib;

// A tile of the recording game manager.
class FakeTile : public IFrameGameTile {
public:
    FakeTile(mwtest::CallLog& log, bool purchase, int64_t id, std::string key)
        : m_log(log), m_purchase(purchase), m_id(id), m_key(std::move(key)) {}
    bool IsPurchase() const override { return m_purchase; }
    int64_t GetGameId() const override { return m_id; }
    std::string GetGameKey() const override { return m_key; }
    void CreateDesktopShutcut() override { note("CreateDesktopShutcut"); }
    void OpenDownloadFolder() override { note("OpenDownloadFolder"); }
    void OpenInstallFolder() override { note("OpenInstallFolder"); }
    void OpenDownLoadGame() override { note("OpenDownLoadGame"); }
    void PauseDownload() override { note("PauseDownload"); }
    void ResumeDownload() override { note("ResumeDownload"); }
    void DeleteDownload() override { note("DeleteDownload"); }

private:
    void note(const std::string& what) { m_log.add(what + " " + (m_purchase ? std::to_string(m_id) : m_key)); }
    mwtest::CallLog& m_log;
    bool m_purchase;
    int64_t m_id;
    std::string m_key;
};

// The game manager as the frame sees it, recording what it is asked.
class FakeGames : public mwtest::RecordingLibrary, public IFrameGameManager, public IHotContainerCallBack {
public:
    IFrameGameTile* FindItemByControl(CControlUI* container) override {
        auto it = byContainer.find(container);
        return it == byContainer.end() ? nullptr : it->second.get();
    }
    int GetListSize(GameListKind kind) override { return sizes[kind]; }
    int CountUninstalledGames() override { return uninstalled; }
    void CreateWaitingTiles() override { ++waitingTilesMade; }
    void FilterPurchaseItems(bool all) override { log.add(std::string("FilterPurchaseItems ") + (all ? "all" : "uninstalled")); }
    void DownloadAll() override { log.add("DownloadAll"); }
    void PauseAll() override { log.add("PauseAll"); }
    bool GetPurchaseGame(int64_t id, PurchasedGameRecord& r) override {
        auto it = purchased.find(id);
        if (it == purchased.end()) return false;
        r = it->second;
        return true;
    }
    bool GetLocalGameRecord(const std::string& key, LocalGameRecord& r) override {
        auto it = local.find(key);
        if (it == local.end()) return false;
        r = it->second;
        return true;
    }
    void SetGameStatus(int64_t id, int status) override {
        log.add("SetGameStatus " + std::to_string(id) + " " + std::to_string(status));
        if (purchased.count(id)) purchased[id].status = status;
    }
    void SetLocalStatus(const std::string& key, int status) override {
        log.add("SetLocalStatus " + key + " " + std::to_string(status));
    }
    void SetDownloadStartTime(int64_t id, int64_t when) override {
        log.add("SetDownloadStartTime " + std::to_string(id) + " " + std::to_string(when));
    }
    void SetSeedPath(int64_t id, const std::string& p) override { log.add("SetSeedPath " + std::to_string(id) + " '" + p + "'"); }
    void SetDownloadFolder(int64_t id, const std::string& p) override {
        log.add("SetDownloadFolder " + std::to_string(id) + " '" + p + "'");
    }
    void SetInstallFolder(int64_t id, const std::string& p) override {
        log.add("SetInstallFolder " + std::to_string(id) + " '" + p + "'");
    }
    void LaunchGame(IFrameGameTile* tile) override {
        log.add("LaunchGame " + (tile->IsPurchase() ? std::to_string(tile->GetGameId()) : tile->GetGameKey()));
    }
    void StartDownload(int64_t id) override { log.add("StartDownload " + std::to_string(id)); }
    void PauseDownload(int64_t id) override { log.add("PauseDownload " + std::to_string(id)); }
    void ResumeDownload(int64_t id) override { log.add("ResumeDownload " + std::to_string(id)); }
    void DeleteDownload(int64_t id) override { log.add("DeleteDownload " + std::to_string(id)); }
    void OnHotEnter(CHotContainer*) override {}

    int sizes[4] = {0, 0, 0, 0};
    int uninstalled = 0;
    int waitingTilesMade = 0;  // CreateWaitingTiles calls
    std::map<CControlUI*, std::unique_ptr<FakeTile>> byContainer;
};

inline std::string GrabFolder() {
    const char* dir = std::getenv("TVR_GRAB_DIR");
    const std::string folder = dir ? dir : (std::filesystem::temp_directory_path() / "tvr-grabs").string();
    std::filesystem::create_directories(folder);
    return folder;
}

inline void Grab(HWND h, const std::string& name, bool withShadow = true) {
    const std::string file = GrabFolder() + "/" + name + ".png";
    EXPECT_TRUE(PrintWindowToFile(h, Util::StringEncoding::fromUtf8(file).c_str(), withShadow)) << file;
}

inline void WriteSettings(const std::string& text) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path folder =
        std::filesystem::path(xdg ? xdg : std::string(std::getenv("HOME")) + "/.config") / "tolvaren";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "settings.ini") << text;
    Util::Settings::Reload();
}

// Runs step on the event loop once the window of that class exists (inside a
// nested loop of a modal dialog); gives up after 10 s.
inline void WhenWindow(const wchar_t* cls, std::function<void(HWND)> step, int triesLeft = 500) {
    QTimer::singleShot(20, [cls, step = std::move(step), triesLeft]() mutable {
        if (HWND h = FindWindow(cls, nullptr)) step(h);
        else if (triesLeft > 0) WhenWindow(cls, std::move(step), triesLeft - 1);
    });
}

// A box or dialog of the frame, by its window class, and what opens it:
// returns once the box was closed (a modal one), or posts its opening.
struct FrameBox {
    const char* what;
    const wchar_t* cls;
    std::function<void()> open;
};

// Every box and dialog the frame opens from its menus, its messages and its
// calls (the settings through the settings service; cd keys of game 42).
inline std::vector<FrameBox> FrameBoxes(CMainFrame* frame) {
    using namespace MainFrameMsg;
    const HWND hwnd = frame->Handle();
    auto post = [hwnd](UINT message, WPARAM wParam = 0) { return [=] { PostMessage(hwnd, message, wParam, 0); }; };
    return {
        {"change-user confirmation", L"CommonMsgBox", post(ID_MENU_CHANGE_USER)},
        {"no browser for the help page", L"CommonMsgBox", post(WM_MAINFRAME_PAGE_NOT_OPENED)},
        {"settings", L"SettingFrameWnd", post(ID_MENU_SETTINGS)},
        {"configuration check", L"CheckConfigWnd", post(WM_MAINFRAME_CHECK_CONFIG, 42)},
        {"cd keys", L"CdKeyWnd", [frame] { frame->ShowCdKeyWnd(L"AAAA-BBBB-CCCC", L"Game 42", L"/no/logo.png"); }},
        {"add an installed game", L"InstallMyGame", post(WM_MAINFRAME_ADD_INSTALLED_GAME, 42)},
        {"add a local game", L"AddLocalGame", post(WM_MAINFRAME_ADD_LOCAL_GAME)},
        {"about", L"AboutWnd", post(ID_MENU_ABOUT)},
        {"update check", L"UpdateFrameWnd", post(ID_MENU_CHECK_UPDATE)},
    };
}

// The frame the main-window service made and its window; a fatal failure
// when either is missing.
inline void FindFrame(mwtest::Harness& h, CMainFrame*& frame, CMainFrameWnd*& wnd) {
    frame = dynamic_cast<CMainFrame*>(h.mainWnd()->MainFrame());
    ASSERT_NE(frame, nullptr);
    wnd = frame->Window();
    ASSERT_NE(wnd, nullptr);
}

// Records (and swallows) the frame's request and command messages.
class MessageTrap : public IMessageFilterUI {
public:
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
        if (uMsg >= WM_APP && swallow) {
            // A tile command is recorded by its container, and kept whole.
            const auto* tile = MainFrameMsg::IsTileCommand(uMsg) ? reinterpret_cast<const MainFrameMsg::TileCommand*>(wParam)
                                                                 : nullptr;
            if (tile) tileCommands.push_back(*tile);
            seen.push_back({uMsg, tile ? reinterpret_cast<WPARAM>(tile->container) : wParam});
            bHandled = std::find(pass.begin(), pass.end(), uMsg) == pass.end();
        }
        return 0;
    }
    std::vector<std::pair<UINT, WPARAM>> seen;
    std::vector<MainFrameMsg::TileCommand> tileCommands;
    bool swallow = true;
    std::vector<UINT> pass;  // recorded, and reach the frame all the same
};

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kittest::UseBuiltSkin();
        h = std::make_unique<mwtest::Harness>(false);
        // The plug-in again, with the real frame and the recording game manager.
        h->plugin.reset();
        h->parts.makeGameLibrary = [this] { return std::static_pointer_cast<IGameLibrary>(games); };
        // The dialogs of the other parts, as each test sets them.
        FrameDialogFactories forward;
        forward.addLocalGame = [this](HWND o) { return dialogs.addLocalGame ? dialogs.addLocalGame(o) : nullptr; };
        forward.modifyLocalGame = [this](HWND o, const LocalGameRecord& r) {
            return dialogs.modifyLocalGame ? dialogs.modifyLocalGame(o, r) : nullptr;
        };
        forward.addInstallGame = [this](HWND o, int64_t id) {
            return dialogs.addInstallGame ? dialogs.addInstallGame(o, id) : nullptr;
        };
        forward.checkConfig = [this](HWND o) { return dialogs.checkConfig ? dialogs.checkConfig(o) : nullptr; };
        MainFrame::Install(h->parts, [this] { return h->mainWnd(); }, forward);
        h->plugin = std::make_unique<CTvrMainWnd>(h->parts);
        h->plugin->Init(&h->core);
        ASSERT_TRUE(h->mainWnd()->CreateMainWnd(L""));
        ASSERT_NO_FATAL_FAILURE(FindFrame(*h, frame, wnd));
        kittest::Pump(30);
    }
    void TearDown() override {
        if (wnd && trapped) wnd->GetPaintManager().RemovePreMessageFilter(&trap);
        h.reset();
        kittest::Pump(20);
    }
    CPaintManagerUI& pm() { return wnd->GetPaintManager(); }
    CControlUI* Find(const wchar_t* name) {
        CControlUI* c = pm().FindControl(name);
        EXPECT_NE(c, nullptr) << kittest::Narrow(name);
        return c;
    }
    void Trap() {
        trapped = true;
        pm().AddPreMessageFilter(&trap);
    }
    void Click(CControlUI* c) {
        TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = c;
        wnd->Notify(msg);
        kittest::Pump(20);
    }
    void SignIn() {
        h->signIn();
        kittest::Pump(20);
    }
    // A tile of the recording manager in the frame's list of that kind.
    CContainerUI* AddTile(GameListKind kind, bool purchase, int64_t id, const std::string& key = "") {
        CContainerUI* container = wnd->AddGameTile(kind);
        EXPECT_NE(container, nullptr);
        if (container) games->byContainer[container] = std::make_unique<FakeTile>(games->log, purchase, id, key);
        return container;
    }
    // Posts a tile command as the tile's menu does, for the game the
    // recording manager has at that container now.
    void PostTile(UINT command, CControlUI* container) {
        MainFrameMsg::TileCommand what;
        what.container = container;
        if (IFrameGameTile* tile = games->FindItemByControl(container)) {
            what.purchase = tile->IsPurchase();
            what.gameId = tile->GetGameId();
            what.gameKey = tile->GetGameKey();
        }
        MainFrameMsg::PostTileCommand(frame->Handle(), command, what);
    }
    PurchasedGameRecord& Purchased(int64_t id, int status) {
        PurchasedGameRecord& r = games->purchased[id];
        r.info.gameID = id;
        std::swprintf(r.info.gameName, 256, L"Game %lld", static_cast<long long>(id));
        r.status = status;
        return r;
    }

    std::unique_ptr<mwtest::Harness> h;
    std::shared_ptr<FakeGames> games = std::make_shared<FakeGames>();
    FrameDialogFactories dialogs;
    CMainFrame* frame = nullptr;
    CMainFrameWnd* wnd = nullptr;
    MessageTrap trap;
    bool trapped = false;
};

}  // namespace frametest
