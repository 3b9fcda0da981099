// The main frame alone: the real frame on a recording main-window service and
// a recording game manager, without the core or the game library. The frame
// reaches both only through their interfaces; the tiles' frame follows the
// service's frame window.
#include "CMainFrame.h"
#include "CMainFrameWnd.h"
#include "MainFrameHandOver.h"
#include "StandInService.h"
#include "TestSkin.h"
#include "mainframe/FrameCommands.h"
#include "mainframe/GameFrame.h"
#include "mainframe/MainFrame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace frametest {
namespace {

using namespace DuiLib;

class FrameAlone : public ::testing::Test {
protected:
    void SetUp() override {
        kittest::UseBuiltSkin();
        service.app = &app;
        service.games = games;
        MainFrame::Install(parts, [this]() -> IMainWndCore* { return &service; });
        ASSERT_TRUE(parts.makeFrame);
        frame.reset(parts.makeFrame());
        ASSERT_NE(frame, nullptr);
        service.frame = frame.get();
    }
    void TearDown() override {
        if (frame) frame->DestroyWindow();
        service.frame = nullptr;
        frame.reset();
        kittest::Pump(20);
    }
    // The window, made as the service makes it; a fatal failure without it.
    void Create(CMainFrameWnd*& wnd) {
        ASSERT_TRUE(frame->Create(L"Tolvaren", 1000, 700));
        frame->Show(true, false);
        auto* own = dynamic_cast<CMainFrame*>(frame.get());
        ASSERT_NE(own, nullptr);
        wnd = own->Window();
        ASSERT_NE(wnd, nullptr);
        kittest::Pump(30);
    }
    // The service as the library's host and the tiles' frame hold it.
    mainwnd::MainWndService Service() {
        return [this] { return boost::shared_ptr<IMainWndCore>(&service, [](IMainWndCore*) {}); };
    }

    FakeCore app;
    StandInService service;
    std::shared_ptr<StandInGames> games = std::make_shared<StandInGames>();
    MainWndParts parts;
    std::unique_ptr<IMainFrame> frame;
};

TEST_F(FrameAlone, FindsItsGameManagerAndCallsTheServiceForItsEvents) {
    CMainFrameWnd* wnd = nullptr;
    ASSERT_NO_FATAL_FAILURE(Create(wnd));
    EXPECT_EQ(wnd->Games(), static_cast<IFrameGameManager*>(games.get()))
        << "the frame's game manager is the service's game library";
    const char* folder = std::getenv("TVR_GRAB_DIR");
    kittest::GrabWindow(frame->Handle(), folder ? folder : (std::filesystem::temp_directory_path() / "tvr-grabs").string(),
                        "mainframe-standin-service");

    struct Row {
        const char* event;
        std::function<void()> send;
        std::vector<std::string> calls;  // what the service is asked, in order
    };
    const std::wstring line = L"TVR -PG 42";
    const std::vector<Row> rows = {
        {"second instance's command line",
         [&] {
             COPYDATASTRUCT data{0, static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)), const_cast<wchar_t*>(line.c_str())};
             SendMessage(frame->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
         },
         {"OnLauncherGame TVR -PG 42"}},
        {"login request", [&] { frame->PostMessage(MainFrameMsg::WM_MAINFRAME_SHOW_LOGIN, 0, 0); }, {"ShowLogin"}},
        {"a wheel notch towards the user",
         [&] { SendMessage(frame->Handle(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16, 0); },
         {"OnGetMyPurchaseGames", "OnGetRecentlyPlayGames"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        service.log.clear();
        row.send();
        ASSERT_TRUE(kittest::WaitFor([&] { return service.log.lines().size() >= row.calls.size(); }));
        EXPECT_EQ(service.log.lines(), row.calls);
    }

    // Gone with its window: a later event reaches no service.
    frame->DestroyWindow();
    service.log.clear();
    frame->PostMessage(MainFrameMsg::WM_MAINFRAME_SHOW_LOGIN, 0, 0);
    kittest::Pump(30);
    EXPECT_TRUE(service.log.lines().empty());
}

TEST_F(FrameAlone, TheTilesFrameIsTheServicesFrameWindowAtEachUse) {
    StandInHost host;
    std::unique_ptr<IGameFrame> tiles = MainFrame::MakeGameFrame(Service(), host);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->AddGameTile(GAME_LIST_LOCAL), nullptr) << "no window yet";

    CMainFrameWnd* wnd = nullptr;
    ASSERT_NO_FATAL_FAILURE(Create(wnd));
    CContainerUI* tile = tiles->AddGameTile(GAME_LIST_PURCHASED);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tiles->RemoveGameTile(GAME_LIST_PURCHASED, tile));

    // Requests go through the library's host, whatever the window.
    tiles->PostGameRequest(MainFrameMsg::WM_MAINFRAME_DISK_FULL, 7);
    tiles->PostTip(L"磁盘空间不足");
    EXPECT_EQ(host.log.lines(), (std::vector<std::string>{
                                    "PostFrame " + std::to_string(MainFrameMsg::WM_MAINFRAME_DISK_FULL) + " 7",
                                    "PostFrame tip 磁盘空间不足"}));

    frame->DestroyWindow();
    EXPECT_EQ(tiles->AddGameTile(GAME_LIST_LOCAL), nullptr) << "the window went";
    service.frame = nullptr;
    EXPECT_EQ(tiles->AddGameTile(GAME_LIST_LOCAL), nullptr) << "the service has no frame";

    // Without a service: nothing to add to, and no crash.
    std::unique_ptr<IGameFrame> orphan = MainFrame::MakeGameFrame(mainwnd::MainWndService(), host);
    EXPECT_EQ(orphan->AddGameTile(GAME_LIST_LOCAL), nullptr);
}

}  // namespace
}  // namespace frametest
