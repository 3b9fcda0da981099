// The boxes and dialogs of the main frame under a real window manager (Xvfb and
// openbox of the test's own): each is owned by the frame (transient for it),
// lies above it while open, and stays above it when a click on the frame
// raises the frame over another window. A box whose owner is hidden in the
// tray comes to the front, and stays above the frame when the frame comes back.
#include "FrameFixture.h"
#include "SettingWndCore.h"
#include "WmDisplay.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <cstdlib>

namespace frametest {
namespace {

using namespace MainFrameMsg;

kittest::WmDisplay* g_wm = nullptr;

uint32_t Xid(HWND h) { return static_cast<uint32_t>(kittest::Widget(h)->winId()); }

RECT Rect(HWND h) {
    RECT rc{};
    GetWindowRect(h, &rc);
    return rc;
}

// What a row saw of its box while it was open.
struct Seen {
    bool opened = false;
    uint32_t box = 0;
    uint32_t transientFor = 0;
    bool aboveAfterClick = false;
    std::string stacking;  // for the failure message
};

// A picture of the screen once every window painted what it shows now.
void GrabScreen(const std::string& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->repaint();
    kittest::Pump(50);
    kittest::GrabScreen(GrabFolder(), name);
}

std::string StackingText(const std::vector<uint32_t>& ids, uint32_t frame, uint32_t box, uint32_t cover) {
    std::string out;
    for (uint32_t id : ids)
        out += id == frame ? "frame " : id == box ? "box " : id == cover ? "cover " : "other ";
    return out;
}

class BoxesAboveFrame : public ::testing::Test {
protected:
    void SetUp() override {
        kittest::UseBuiltSkin();
        WriteSettings("StoreHost=https://store.example.test\nUserCenterHost=uc.example.test\n");
        h = std::make_unique<mwtest::Harness>(false);
        h->plugin.reset();
        // The settings plug-in's own window in place of the stand-in service.
        h->core.UnregisterInterface(static_cast<ISettingWnd*>(&h->settings));
        settings = std::make_unique<CSettingWndCore>(&h->core);
        h->core.RegisterInterface(TvrSettingWnd::kServiceName, static_cast<ISettingWnd*>(settings.get()));
        h->parts.makeGameLibrary = [this] { return std::static_pointer_cast<IGameLibrary>(games); };
        MainFrame::Install(h->parts, [this] { return h->mainWnd(); });
        h->plugin = std::make_unique<CTvrMainWnd>(h->parts);
        h->plugin->Init(&h->core);
        h->signIn(L"player1");
        ASSERT_TRUE(h->mainWnd()->CreateMainWnd(L""));
        ASSERT_NO_FATAL_FAILURE(FindFrame(*h, frame, wnd));
        PurchasedGameRecord& game = games->purchased[42];
        game.info.gameID = 42;
        std::swprintf(game.info.gameName, 256, L"Game 42");
        game.status = GAME_STATUS_DOWNLOADED;

        // Another application's window beside the frame, activated to lie over
        // the frame (and over whatever is tied to it) before each click.
        cover = std::make_unique<QWidget>();
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(40, 160, 60));
        cover->setPalette(palette);
        cover->setAutoFillBackground(true);
        cover->setWindowTitle("cover");
        cover->setGeometry(1380, 40, 200, 160);
        cover->show();
        ASSERT_TRUE(kittest::WaitFor([&] { return kittest::StackIndex(g_wm->Stacking(), CoverId()) >= 0; }));
        ASSERT_TRUE(kittest::WaitFor([&] { return kittest::StackIndex(g_wm->Stacking(), Xid(frame->Handle())) >= 0; }));
    }
    void TearDown() override {
        cover.reset();
        h.reset();
        settings.reset();
        kittest::Pump(20);
    }
    uint32_t CoverId() { return static_cast<uint32_t>(cover->winId()); }

    // Inside the box's loop: the box is managed, tied to its owner; another
    // window is activated over the frame, then a click on the frame raises the
    // frame over it, and the box must lie above the frame.
    void Look(HWND box, Seen& seen, const std::string& picture) {
        seen.opened = true;
        seen.box = Xid(box);
        const uint32_t frameId = Xid(frame->Handle());
        if (!kittest::WaitFor([&] { return kittest::StackIndex(g_wm->Stacking(), seen.box) >= 0; })) {
            seen.stacking = "the box was never managed";
            return;
        }
        seen.transientFor = g_wm->TransientFor(seen.box);
        g_wm->Activate(CoverId());
        EXPECT_TRUE(kittest::WaitFor([&] {
            const std::vector<uint32_t> s = g_wm->Stacking();
            return kittest::StackIndex(s, CoverId()) > kittest::StackIndex(s, frameId);
        })) << picture << ": the other window never came over the frame";
        // A point of the frame that neither the box nor its shadow covers.
        const RECT rc = Rect(frame->Handle());
        EXPECT_TRUE(g_wm->Click(rc.left + 30, rc.bottom - 40));
        std::vector<uint32_t> s;
        seen.aboveAfterClick = kittest::WaitFor(
            [&] {
                s = g_wm->Stacking();
                const int f = kittest::StackIndex(s, frameId);
                return f > kittest::StackIndex(s, CoverId()) && kittest::StackIndex(s, seen.box) > f;
            },
            5000);
        seen.stacking = StackingText(s, frameId, seen.box, CoverId());
        GrabScreen(picture);
    }

    std::unique_ptr<mwtest::Harness> h;
    std::unique_ptr<CSettingWndCore> settings;
    std::shared_ptr<FakeGames> games = std::make_shared<FakeGames>();
    CMainFrame* frame = nullptr;
    CMainFrameWnd* wnd = nullptr;
    std::unique_ptr<QWidget> cover;
};

TEST_F(BoxesAboveFrame, EveryBoxAndDialogStaysAboveTheFrameWhenTheFrameIsClicked) {
    const HWND hwnd = frame->Handle();
    int n = 0;
    for (const FrameBox& row : FrameBoxes(frame)) {
        Seen seen;
        bool closed = false;
        const std::string picture = "wm-box-above-frame-" + std::to_string(n++);
        WhenWindow(row.cls, [&](HWND box) {
            Look(box, seen, picture);
            PostMessage(box, WM_CLOSE, 2, 0);
            closed = true;
        });
        row.open();
        ASSERT_TRUE(kittest::WaitFor([&] { return closed; }, 20000)) << row.what << ": never opened";
        ASSERT_TRUE(kittest::WaitFor([&] { return FindWindow(row.cls, nullptr) == nullptr; })) << row.what;
        EXPECT_EQ(seen.transientFor, Xid(hwnd)) << row.what << ": not owned by the frame";
        EXPECT_TRUE(seen.aboveAfterClick) << row.what << ": bottom to top " << seen.stacking;
        kittest::Pump(30);
    }
    EXPECT_TRUE(IsWindow(hwnd));
}

// The frame is in the tray (hidden) when a notice of its own comes: the box
// comes to the front over the other window the user works in; when the user
// brings the frame back, the box still lies above it.
TEST_F(BoxesAboveFrame, ABoxOfTheHiddenFrameComesToTheFrontAndStaysAboveItsReturn) {
    const HWND hwnd = frame->Handle();
    const uint32_t frameId = Xid(hwnd);
    ShowWindow(hwnd, SW_HIDE);
    ASSERT_TRUE(kittest::WaitFor([&] { return kittest::StackIndex(g_wm->Stacking(), frameId) < 0; }));
    g_wm->Activate(CoverId());
    ASSERT_TRUE(kittest::WaitFor([&] { return g_wm->Active() == CoverId(); }));

    bool frontOnOpen = false, activeOnOpen = false, aboveReturnedFrame = false, closed = false;
    std::string stacking;
    WhenWindow(L"CommonMsgBox", [&](HWND box) {
        const uint32_t boxId = Xid(box);
        frontOnOpen = kittest::WaitFor([&] {
            const std::vector<uint32_t> s = g_wm->Stacking();
            return !s.empty() && s.back() == boxId;
        });
        activeOnOpen = kittest::WaitFor([&] { return g_wm->Active() == boxId; });
        GrabScreen("wm-box-of-hidden-frame");
        // The tray icon's click shows the frame again.
        frame->SelectTab(L"shop");
        std::vector<uint32_t> s;
        aboveReturnedFrame = kittest::WaitFor([&] {
            s = g_wm->Stacking();
            const int f = kittest::StackIndex(s, frameId);
            return f >= 0 && kittest::StackIndex(s, boxId) > f;
        });
        stacking = StackingText(s, frameId, boxId, CoverId());
        GrabScreen("wm-box-above-returned-frame");
        PostMessage(box, WM_CLOSE, 2, 0);
        closed = true;
    });
    PostMessage(hwnd, WM_MAINFRAME_OFFLINE_NOTICE, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return closed; }, 20000));
    EXPECT_TRUE(frontOnOpen);
    EXPECT_TRUE(activeOnOpen);
    EXPECT_TRUE(aboveReturnedFrame) << "bottom to top " << stacking;
}

}  // namespace
}  // namespace frametest

// The display and its window manager come first; the application then runs
// on it (xcb), for the whole program.
int main(int argc, char** argv) {
    kittest::WmDisplay wm;
    if (!wm.StartForApplication()) return 1;
    frametest::g_wm = &wm;
    int result = 1;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    wm.Stop();
    return result;
}
