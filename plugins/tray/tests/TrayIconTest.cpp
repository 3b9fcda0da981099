// The tray icon service on a fake tray: its seven operations, the mouse on the
// icon, the tray menu's place at each screen edge and its items, and flashing.
#include "TestSkin.h"
#include "TrayIcon.h"
#include "TrayManager.h"
#include "TrayTestSupport.h"
#include "frame/MenuWnd.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace {

using namespace traytest;
using namespace DuiLib;

// Each test starts on a fresh fake tray from the fixture, so the icon begins added and online.
// Service reaches the tray through the service lookup and Icon reaches it through the manager, and
// the first test checks that both give the same object.
class TrayIconService : public TrayFixture {
protected:
    ITrayIcon* Service() { return static_cast<ITrayIcon*>(harness.Query(TvrTrayIcon::kServiceName)); }
    CTrayIcon& Icon() { return *CTrayManager::Icon(); }
    // Drives one flash step by hand. The timer message carrying the flash id goes straight to the
    // icon's hidden window, so a test sees each phase without waiting on a real timer.
    void Tick() { DuiLib::SendMessage(Icon().GetHiddenWnd(), WM_TIMER, kFlashTimerId, 0); }
};

// Startup adds the icon once, with the online image and the tip. After RemoveIcon, the state, tip
// and balloon calls answer 0 and Flash makes no call on the fake, but AddIcon succeeds again.
TEST_F(TrayIconService, StartsOnlineWithItsTipAndAddsTheIconOnce) {
    ITrayIcon* service = Service();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service, static_cast<ITrayIcon*>(CTrayManager::Icon()));
    EXPECT_TRUE(tray->shown);
    EXPECT_EQ(IconKind(tray->icon), "online");
    EXPECT_EQ(tray->tip, QString::fromUtf8("托瓦伦"));
    EXPECT_EQ(Icon().GetState(), 1);
    EXPECT_EQ(service->AddIcon(), 0) << "a second AddIcon does nothing";

    service->RemoveIcon();
    EXPECT_FALSE(tray->shown);
    EXPECT_EQ(service->SetIconState(2), 0);
    EXPECT_EQ(service->SetTip(L"x"), 0);
    EXPECT_EQ(service->ShowBalloon(L"text", 1000, L"title", 1), 0);
    const size_t calls = tray->calls.size();
    service->Flash(true);
    EXPECT_EQ(tray->calls.size(), calls);
    // Adding again after the removal is accepted, unlike the second add while the icon was shown.
    EXPECT_NE(service->AddIcon(), 0);
}

// States 1 and 2 show online and offline and are kept. Any other value, here 3, 0 and -1, shows a
// blank and leaves the kept state as it was: 3 after 1 still reads 1, and -1 after 2 still reads
// 2. SetIconState answers nonzero for every one of them.
TEST_F(TrayIconService, IconStatesAndTheirBlank) {
    ITrayIcon* service = Service();
    struct Case {
        int state;
        const char* shown;
        int stateAfter;
    };
    for (const Case& c : {Case{2, "offline", 2}, Case{1, "online", 1}, Case{3, "blank", 1}, Case{0, "blank", 1},
                          Case{2, "offline", 2}, Case{-1, "blank", 2}}) {
        SCOPED_TRACE(c.state);
        EXPECT_NE(service->SetIconState(c.state), 0);
        EXPECT_EQ(IconKind(tray->icon), c.shown);
        EXPECT_EQ(Icon().GetState(), c.stateAfter);
    }
    // A blank icon comes back as the last state set when a flash ends.
    service->Flash(false);
    EXPECT_EQ(IconKind(tray->icon), "offline");
}

// An empty tip is refused with 0 and leaves the old tip, while a 200-character tip is accepted but
// shortened to 126. A balloon with an empty text or an empty title answers 0. A 300-character text
// with an 80-character title passes with its flags and time-out unchanged, cut to 254 and 62.
TEST_F(TrayIconService, TipAndBalloonAreCutToWhatTheRecordHolds) {
    ITrayIcon* service = Service();
    EXPECT_EQ(service->SetTip(L""), 0);
    EXPECT_EQ(tray->tip, QString::fromUtf8("托瓦伦")) << "an empty tip changes nothing";
    EXPECT_NE(service->SetTip(std::wstring(200, L'字')), 0);
    EXPECT_EQ(tray->tip, QString(126, QChar(L'字')));

    EXPECT_EQ(service->ShowBalloon(L"text", 3000, L"", 1), 0);
    EXPECT_EQ(service->ShowBalloon(L"", 3000, L"title", 1), 0);
    // Counting the exact flags-and-time-out record shows that neither refused balloon reached the
    // fake.
    EXPECT_EQ(std::count(tray->calls.begin(), tray->calls.end(), "ShowMessage:1:3000"), 0);
    EXPECT_NE(service->ShowBalloon(std::wstring(300, L'b'), 3000, std::wstring(80, L't'), 2), 0);
    EXPECT_EQ(tray->calls.back(), "ShowMessage:2:3000");
    EXPECT_EQ(tray->balloonText.size(), 254);
    EXPECT_EQ(tray->balloonTitle.size(), 62);
}

// After state 2 and Flash(true), four hand-driven ticks must switch between the offline image and
// the blank on every step. Flash(false) then restores offline, with the stored state still 2.
TEST_F(TrayIconService, FlashAlternatesTheStateIconWithABlankAndEndsOnTheState) {
    ITrayIcon* service = Service();
    service->SetIconState(2);
    service->Flash(true);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        Tick();
        seen.push_back(IconKind(tray->icon));
    }
    // The phase is the process's: the pattern alternates whichever way it starts.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
    for (const std::string& s : seen) EXPECT_TRUE(s == "offline" || s == "blank") << s;
    service->Flash(false);
    EXPECT_EQ(IconKind(tray->icon), "offline");
    EXPECT_EQ(Icon().GetState(), 2);
}

// Only two of the three messages reach the main window. The first arrives as OnTrayCommand with an
// empty command, the second with "LButtondBLClk", recorded in the order sent.
TEST_F(TrayIconService, ClicksOnTheIconGoToTheMainWindow) {
    tray->onMouse(0x202);
    tray->onMouse(0x203);
    tray->onMouse(0x201);  // left button down: not handled
    EXPECT_EQ(harness.mainWnd.calls, (std::vector<std::wstring>{L"OnTrayCommand:", L"OnTrayCommand:LButtondBLClk"}));
}

// The middle case puts the menu's top-left 50 left of and 125 above the cursor: (1000, 800) gives
// (950, 675). Near the left, 30 - 50 = -20 becomes 5. Near the right, 1850 - 50 = 1800 would end
// at 1968, past 1920, so it becomes 1747. A top of 244 - 125 = 119 drops to 5, while 245 keeps
// 120. At the bottom, 954 plus 150 passes 1040, giving 890.
TEST_F(TrayIconService, RightClickOpensTheMenuBesideTheCursorInsideTheScreen) {
    const RECT screen{0, 0, 1920, 1080};
    const RECT work{0, 0, 1920, 1040};
    // The fake screen and work area stand in for the real ones while the position is worked out;
    // TearDown sets them back to null.
    SetScreenForTest(&screen, &work);
    struct Case {
        const char* where;
        POINT cursor;
        POINT menu;
    };
    const Case cases[] = {
        {"middle", {1000, 800}, {950, 675}},
        {"left edge", {30, 800}, {5, 675}},
        {"right edge", {1850, 800}, {1920 - 168 - 5, 675}},
        {"top edge", {1000, 244}, {950, 5}},
        {"top edge, just clear", {1000, 245}, {950, 120}},
        // The menu keeps inside the work area at its layout's height of 150.
        {"bottom edge", {1000, 1079}, {950, 1040 - 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        SetCursorPosForTest(&c.cursor);
        tray->onMouse(0x205);
        const HWND menu = FindWnd(L"MenuWnd");
        ASSERT_NE(menu, nullptr);
        RECT rc{};
        GetWindowRect(menu, &rc);
        EXPECT_EQ(rc.left, c.menu.x);
        EXPECT_EQ(rc.top, c.menu.y);
        // The window measures 168 by 120, less than the layout height of 150 used against the
        // bottom edge.
        EXPECT_EQ(rc.right - rc.left, 168);
        EXPECT_EQ(rc.bottom - rc.top, 120);
        if (std::string(c.where) == "middle") Grab(menu, "menu");
        // Escape closes it, without a command.
        QTest::keyClick(kittest::Widget(menu), Qt::Key_Escape);
        // Each case waits for the menu to be destroyed, so that FindWnd in the next case finds the
        // newly opened one.
        ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(menu); }));
    }
    EXPECT_TRUE(harness.mainWnd.calls.empty());
}

// Each case opens a fresh menu, checks the three items by name and by text, then clicks one. That
// click must both send exactly one call and close the menu; the third item calls ExitApp instead
// of OnTrayCommand.
TEST_F(TrayIconService, MenuItemsSendTheirCommandsOnce) {
    struct Case {
        int index;
        std::wstring call;
    };
    for (const Case& c : {Case{0, L"OnTrayCommand:shop"}, Case{1, L"OnTrayCommand:mygame"}, Case{2, L"ExitApp"}}) {
        SCOPED_TRACE(c.index);
        const POINT cursor{900, 700};
        SetCursorPosForTest(&cursor);
        tray->onMouse(0x205);
        const HWND menu = FindWnd(L"MenuWnd");
        ASSERT_NE(menu, nullptr);
        CPaintManagerUI* pm = CPaintManagerUI::FromWindow(menu);
        ASSERT_NE(pm, nullptr);
        auto* list = static_cast<CListUI*>(pm->FindControl(L"menu")->GetInterface(L"List"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 3);
        const wchar_t* names[] = {L"游戏商店", L"我的游戏", L"退出"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list->GetItemAt(i)->GetName(), CDuiString(names[i]));
            EXPECT_EQ(list->GetItemAt(i)->GetText(), CDuiString(names[i]));
        }
        // The items' positions are only usable for the click once the menu has been laid out.
        kittest::Pump(30);  // laid out
        // Cleared just before the click, so only the click's own call is compared.
        harness.mainWnd.calls.clear();
        QTest::mouseClick(kittest::Widget(menu), Qt::LeftButton, {}, kittest::Center(list->GetItemAt(c.index)));
        ASSERT_TRUE(kittest::WaitFor([&] { return !harness.mainWnd.calls.empty() && !IsWindow(menu); }));
        kittest::Pump(30);
        EXPECT_EQ(harness.mainWnd.calls, std::vector<std::wstring>{c.call});
    }
}

TEST_F(TrayIconService, MenuClosesWhenAnotherWindowTakesTheFocus) {
    const POINT cursor{900, 700};
    SetCursorPosForTest(&cursor);
    tray->onMouse(0x205);
    const HWND menu = FindWnd(L"MenuWnd");
    ASSERT_NE(menu, nullptr);
    kittest::Pump(30);
    // A click elsewhere: another window is activated.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    // Up to 3000 ms is allowed for the activation to reach the menu; closing this way sends no
    // command.
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(menu); }, 3000));
    EXPECT_TRUE(harness.mainWnd.calls.empty());
}

// Init refuses a null owner, a null parent window or a null control. The menu that was never made
// has no window and adds no item, and the icon rejects an unknown item name.
TEST_F(TrayIconService, MenuWithoutOwnerIsNotMade) {
    CMenuWnd menu;
    EXPECT_FALSE(menu.Init(nullptr, 0, Icon().GetHiddenWnd(), POINT{10, 10}));
    EXPECT_FALSE(menu.Init(&Icon(), 0, static_cast<HWND>(nullptr), POINT{10, 10}));
    EXPECT_FALSE(menu.Init(&Icon(), 0, static_cast<CControlUI*>(nullptr), POINT{10, 10}));
    EXPECT_EQ(menu.GetHWND(), nullptr);
    EXPECT_EQ(menu.AddItem(L"name=\"x\""), nullptr);
    EXPECT_FALSE(Icon().DealNotify(nullptr, 0, L"unknown item"));
}

// The service is restarted on a fake that refuses the icon, with tray pointed at it before the
// move hands it to the manager. With no icon, the icon calls answer 0, yet the toast window still
// opens.
TEST_F(TrayIconService, RefusedIconLeavesToastsWorking) {
    CTrayManager::Shutdown();
    auto fake = std::make_unique<FakeTray>();
    fake->refuse = true;
    tray = fake.get();
    CTrayManager::Startup(harness.core(), std::move(fake));
    ITrayIcon* service = Service();
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(CTrayManager::Icon()->IsAdded());
    EXPECT_EQ(service->SetIconState(1), 0);
    EXPECT_EQ(service->SetTip(L"tip"), 0);
    service->ShowTipsWnd(2000, 1, L"still shown", L"");
    EXPECT_NE(FindWnd(L"TipsWnd"), nullptr);
}

}  // namespace
