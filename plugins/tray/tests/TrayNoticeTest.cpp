// The toast and the reminder: the download-finished line, the icon kinds, the
// toast's time-out on a stand-in clock, its button, and both windows' place in
// the work area with the taskbar on each edge.
#include "ITrayIcon.h"
#include "RemindWnd.h"
#include "TestSkin.h"
#include "TipsWnd.h"
#include "TrayIconCore.h"
#include "TrayManager.h"
#include "TrayTestSupport.h"

#include <QTest>

namespace {

using namespace traytest;
using namespace DuiLib;

TEST(TipsText, GameNamesAreCutAtAWidthOfTwelve) {
    struct Case {
        std::wstring name, line;
    };
    const Case cases[] = {
        {L"ABCDEFGHIJKL", L"《ABCDEFGHIJKL》下载完成"},
        {L"ABCDEFGHIJKLM", L"《ABCDEFGHIJKL…》下载完成"},
        {L"六个汉字名字", L"《六个汉字名字》下载完成"},
        {L"七个汉字的名字", L"《七个汉字的名…》下载完成"},
        {L"ab游戏cdefghi", L"《ab游戏cdefgh…》下载完成"},
        {L"", L"《》下载完成"},
    };
    for (const Case& c : cases) EXPECT_EQ(CTipsWnd::DownloadFinishedLine(c.name), c.line) << kittest::Narrow(c.name.c_str());
}

TEST(TipsText, IconKindsCutTheirRowOfTheStrip) {
    EXPECT_EQ(CTipsWnd::IconImage(0), L"file='MainWnd\\弹窗图标（宽高30）.png' source='0,0,30,30'");
    EXPECT_EQ(CTipsWnd::IconImage(1), L"file='MainWnd\\弹窗图标（宽高30）.png' source='0,30,30,60'");
    EXPECT_EQ(CTipsWnd::IconImage(4), L"file='MainWnd\\弹窗图标（宽高30）.png' source='0,120,30,150'");
    for (int kind : {-1, 5, 7}) EXPECT_EQ(CTipsWnd::IconImage(kind), L"") << kind;
}

class Notices : public TrayFixture {
protected:
    ITrayIcon* Service() { return static_cast<ITrayIcon*>(harness.Query(TvrTrayIcon::kServiceName)); }
};

TEST_F(Notices, ToastShowsItsLineIconAndButtonAndEndsAtItsFirstTick) {
    std::vector<std::pair<UINT_PTR, UINT>> timers;
    CTipsWnd::SetTimerStarterForTest([&](HWND, UINT_PTR id, UINT ms) { timers.emplace_back(id, ms); });
    Service()->ShowTipsWnd(2000, 1, L"星际远航", L"[查看]");
    const HWND toast = FindWnd(L"TipsWnd");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(timers, (std::vector<std::pair<UINT_PTR, UINT>>{{0, 2000}}));
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(toast);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"tipstext")->GetText()), "《星际远航》下载完成");
    EXPECT_EQ(pm->FindControl(L"tipstext")->GetFixedWidth(), 14 * 10);
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"picturelabel")->GetBkImage()),
              kittest::Narrow(CTipsWnd::IconImage(1).c_str()));
    CControlUI* button = pm->FindControl(L"tipsbtn");
    EXPECT_TRUE(button->IsVisible());
    kittest::Pump(30);
    Grab(toast, "toast-download");
    QTest::mouseClick(kittest::Widget(toast), Qt::LeftButton, {}, kittest::Center(button));
    kittest::Pump(30);
    EXPECT_EQ(harness.mainWnd.calls, std::vector<std::wstring>{L"OnTrayCommand:purchasegame"});
    EXPECT_TRUE(IsWindow(toast)) << "the toast stays until its timer";

    DuiLib::SendMessage(toast, WM_TIMER, 0, 0);  // the clock's first tick
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(toast); }));
}

TEST_F(Notices, ToastWithoutButtonAndAnUnknownIconKind) {
    CTipsWnd::SetTimerStarterForTest([](HWND, UINT_PTR, UINT) {});
    Service()->ShowTipsWnd(2000, 7, L"您的帐号在另一地点登录", L"");
    const HWND toast = FindWnd(L"TipsWnd");
    ASSERT_NE(toast, nullptr);
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(toast);
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"tipstext")->GetText()), "您的帐号在另一地点登录");
    EXPECT_FALSE(pm->FindControl(L"tipsbtn")->IsVisible());
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"picturelabel")->GetBkImage()), "");
    // The close button ends it before its time.
    kittest::Pump(30);
    QTest::mouseClick(kittest::Widget(toast), Qt::LeftButton, {}, kittest::Center(pm->FindControl(L"closebtn")));
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(toast); }));
}

TEST_F(Notices, ToastEndsByItselfOnTheRealTimer) {
    Service()->ShowTipsWnd(300, 4, L"您已处于离线状态，请检查网络", L"");
    const HWND toast = FindWnd(L"TipsWnd");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(toast); }, 5000));
}

TEST_F(Notices, BothSitInTheWorkAreasCornerWhereverTheTaskbarIs) {
    CTipsWnd::SetTimerStarterForTest([](HWND, UINT_PTR, UINT) {});
    const RECT screen{0, 0, 1600, 900};
    struct Case {
        const char* taskbar;
        RECT work;
        POINT corner;  // bottom-right of both windows
    };
    const Case cases[] = {
        {"bottom", {0, 0, 1600, 860}, {1600, 860}},
        {"right", {0, 0, 1540, 900}, {1540, 900}},
        {"top", {0, 40, 1600, 900}, {1600, 900}},
        {"left", {60, 0, 1600, 900}, {1600, 900}},
    };
    CRemindWnd remind(harness.core());
    ASSERT_TRUE(remind.CreateHidden());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskbar);
        SetScreenForTest(&screen, &c.work);
        Service()->ShowTipsWnd(2000, 4, L"toast", L"");
        const HWND toast = FindWnd(L"TipsWnd");
        ASSERT_NE(toast, nullptr);
        RECT rc{};
        GetWindowRect(toast, &rc);
        EXPECT_EQ(rc.right, c.corner.x);
        EXPECT_EQ(rc.bottom, c.corner.y);
        EXPECT_EQ(rc.right - rc.left, 300);
        EXPECT_EQ(rc.bottom - rc.top, 90);
        DestroyWindow(toast);

        remind.ShowRemind(1, L"title", L"content", L"");
        GetWindowRect(remind.GetHWND(), &rc);
        EXPECT_EQ(rc.right, c.corner.x);
        EXPECT_EQ(rc.bottom, c.corner.y);
        EXPECT_EQ(rc.right - rc.left, 350);
        EXPECT_EQ(rc.bottom - rc.top, 250);
    }
    DestroyWindow(remind.GetHWND());
}

TEST_F(Notices, ReminderTitlesAndItsLinkButton) {
    struct Case {
        int type;
        std::wstring link;
        const char* title;
        bool details;
    };
    const Case cases[] = {
        {1, L"https://store.example/news/1", "托瓦伦-新闻", true},
        {2, L"http://store.example/r", "托瓦伦-推荐", true},
        {3, L"", "托瓦伦-活动", false},
        {9, L"client://open-browser/x", "托瓦伦-系统提示", false},
        {0, L"javascript:alert(1)", "托瓦伦-系统提示", false},
        {1, L"https://", "托瓦伦-新闻", false},
    };
    CRemindWnd remind(harness.core());
    ASSERT_TRUE(remind.CreateHidden());
    CPaintManagerUI* pm = remind.GetPaintManager();
    EXPECT_FALSE(IsWindowVisible(remind.GetHWND()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        remind.ShowRemind(c.type, L"服务器维护", L"今晚22:00开始", c.link);
        EXPECT_TRUE(IsWindowVisible(remind.GetHWND()));
        EXPECT_EQ(kittest::Narrow(pm->FindControl(L"remindTitle")->GetText()), c.title);
        EXPECT_EQ(kittest::Narrow(pm->FindControl(L"msgTitle")->GetText()), "服务器维护");
        EXPECT_EQ(kittest::Narrow(pm->FindControl(L"remindMsg")->GetText()), "今晚22:00开始");
        EXPECT_EQ(pm->FindControl(L"viewdetails")->IsVisible(), c.details);
    }
    // An empty body shows nothing new.
    remind.ShowRemind(2, L"other", L"", L"https://x.example/");
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"msgTitle")->GetText()), "服务器维护");

    remind.ShowRemind(1, L"服务器维护", L"今晚22:00开始，预计两小时。", L"https://store.example/news/1");
    kittest::Pump(30);
    Grab(remind.GetHWND(), "remind");
    QTest::mouseClick(kittest::Widget(remind.GetHWND()), Qt::LeftButton, {},
                      kittest::Center(pm->FindControl(L"viewdetails")));
    kittest::Pump(30);
    EXPECT_FALSE(IsWindowVisible(remind.GetHWND()));
    EXPECT_EQ(harness.mainWnd.calls, std::vector<std::wstring>{L"OnRedirect:https://store.example/news/1"});
    EXPECT_EQ(harness.reqCore.actions.back(), "client_log/news/click");

    remind.ShowRemind(3, L"t", L"c", L"");
    QTest::mouseClick(kittest::Widget(remind.GetHWND()), Qt::LeftButton, {},
                      kittest::Center(pm->FindControl(L"closebtn")));
    kittest::Pump(30);
    EXPECT_FALSE(IsWindowVisible(remind.GetHWND()));
    DestroyWindow(remind.GetHWND());
}

}  // namespace
