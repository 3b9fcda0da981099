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

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

using namespace traytest;
using namespace DuiLib;

// Width counts a Latin letter as 1 and a Chinese character as 2, as the cases show. "六个汉字名字" is 6
// × 2 = 12 and stays whole, while seven such characters are cut after six. "ab游戏cdefghi" reaches 2
// + 4 + 6 = 12 at "h", so "i" gives way to "…". An empty name still gets the brackets and the
// suffix.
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

// The timer starter is replaced so the time-out is recorded, not started: one timer, id 0, for the
// 2000 ms asked. The button's click sends "purchasegame" to the main window but leaves the toast
// open; the toast closes only when timer id 0 fires.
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
    // Closing may come later than the message, so the test waits for it instead of checking at
    // once.
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(toast); }));
}

// With an empty button text the button is hidden, and unknown kind 7 sets no icon. Here the text
// appears as given. The no-op starter runs no timer, so only the close button can end the toast.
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

// No starter is replaced here, so the toast's own timer runs: 300 ms asked, up to 5000 ms allowed
// for it.
TEST_F(Notices, ToastEndsByItselfOnTheRealTimer) {
    Service()->ShowTipsWnd(300, 4, L"您已处于离线状态，请检查网络", L"");
    const HWND toast = FindWnd(L"TipsWnd");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(toast); }, 5000));
}

// Declared ahead because the test below uses it before its definition further down.
bool Inside(const RECT& inner, const RECT& outer);

// A finished download's action stays whole inside the toast whatever the
// game's name: the name gives way, with "…", and the label shows its whole
// line (as wide as the text it draws) left of the button.
TEST_F(Notices, TheActionStaysWholeInsideTheToastBesideAnyGamesName) {
    // The no-op starter keeps each toast open until CloseAll removes it at the end of its case.
    CTipsWnd::SetTimerStarterForTest([](HWND, UINT_PTR, UINT) {});
    enum Shown { Whole, Cut, WholeOrCut };  // the last where the font decides
    struct Case {
        const char* grab;  // null: not grabbed
        std::wstring name;
        Shown shown;
    };
    const Case cases[] = {
        {"toast-name-short", L"星际远航", Whole},
        {"toast-name-pixel-garden", L"Pixel Garden", WholeOrCut},
        {nullptr, L"WWWWWWWWWWWW", Cut},  // twelve of the widest letters: whole by count, not by room
        {"toast-name-long", L"The Extraordinarily Long Adventures of a Pixel Gardener", Cut},
        {"toast-name-wide", L"风之旅人的漫长归途与无尽星海", Cut},
        {nullptr, L"六个汉字名字", WholeOrCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kittest::Narrow(c.name.c_str()));
        Service()->ShowTipsWnd(2000, 1, c.name, L"[查看]");
        const HWND toast = FindWnd(L"TipsWnd");
        ASSERT_NE(toast, nullptr);
        CPaintManagerUI* pm = CPaintManagerUI::FromWindow(toast);
        ASSERT_NE(pm, nullptr);
        CControlUI* button = pm->FindControl(L"tipsbtn");
        auto* text = static_cast<CLabelUI*>(pm->FindControl(L"tipstext")->GetInterface(L"Label"));
        ASSERT_NE(text, nullptr);
        // The button has no width until layout has run, so positions are read only after it gets
        // one.
        ASSERT_TRUE(kittest::WaitFor([&] { return button->GetPos().right > button->GetPos().left; }));
        RECT client{};
        GetClientRect(toast, &client);
        EXPECT_TRUE(button->IsVisible());
        EXPECT_EQ(kittest::Narrow(button->GetText()), "[查看]");
        EXPECT_TRUE(Inside(button->GetPos(), client)) << "the action is cut by the toast's edge";
        EXPECT_TRUE(Inside(button->GetPos(), button->GetParent()->GetPos())) << "the action is cut by its row";
        EXPECT_LE(text->GetPos().right, button->GetPos().left) << "the line runs under the action";
        const std::wstring line = text->GetText().GetData();
        // The line is measured in the label's own font. A drawn width no wider than the label
        // shows that the label itself shortened the line, rather than the text being clipped at
        // its edge.
        const int drawn = CRenderEngine::GetTextSize(nullptr, pm, line.c_str(), text->GetFont(), DT_SINGLELINE).cx;
        EXPECT_LE(drawn, text->GetPos().right - text->GetPos().left) << "the label cuts its own line";
        // 《name》下载完成, or 《the name's start…》下载完成.
        const std::wstring tail = L"》下载完成";
        ASSERT_GE(line.size(), 1 + tail.size());
        EXPECT_EQ(line.front(), L'《');
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        // Drops the opening bracket and the tail, leaving the part of the name that is shown.
        std::wstring shown = line.substr(1, line.size() - 1 - tail.size());
        // WholeOrCut takes either outcome: whole when the shown part equals the name, otherwise it
        // is checked as a cut.
        if (c.shown == Whole || (c.shown == WholeOrCut && shown == c.name)) {
            EXPECT_EQ(shown, c.name);
        } else {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), L'…');
            shown.pop_back();
            // rfind from position 0 only matches at the start, so this proves the kept text is a
            // prefix of the name.
            EXPECT_EQ(c.name.rfind(shown, 0), 0u) << "not the name's start";
        }
        if (c.grab) Grab(toast, c.grab);
        // Closing between cases keeps FindWnd from picking up the previous toast.
        CloseAll(L"TipsWnd");
    }
}

// The fitting itself, against a measure of fixed widths: the name loses one
// character at a time until the line fits; at worst only "…" is left of it.
TEST(TipsText, ALineThatDoesNotFitLosesTheNamesEnd) {
    // Each character counts 10. "《ABCDEFGH》下载完成" is 14 characters, 140, and fits 140 exactly. At
    // 139, seven letters plus "…" still make 140, so six are kept for 130. Sixteen letters at 150
    // keep eight plus "…" for 150. At 10, even "《…》下载完成" at 70 does not fit, yet it is returned.
    // An empty name gets no "…".
    const auto measure = [](const std::wstring& line) { return static_cast<int>(line.size()) * 10; };
    EXPECT_EQ(CTipsWnd::FitDownloadFinishedLine(L"ABCDEFGH", 140, measure), L"《ABCDEFGH》下载完成");
    EXPECT_EQ(CTipsWnd::FitDownloadFinishedLine(L"ABCDEFGH", 139, measure), L"《ABCDEF…》下载完成");
    EXPECT_EQ(CTipsWnd::FitDownloadFinishedLine(L"ABCDEFGHIJKLMNOP", 150, measure), L"《ABCDEFGH…》下载完成");
    EXPECT_EQ(CTipsWnd::FitDownloadFinishedLine(L"ABCDEFGH", 10, measure), L"《…》下载完成");
    EXPECT_EQ(CTipsWnd::FitDownloadFinishedLine(L"", 10, measure), L"《》下载完成");
}

// The comparisons are strict, so rectangles that only share a side do not count as intersecting.
bool Intersect(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Edges may coincide, so a rectangle counts as inside itself.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

RECT RectOf(HWND h) {
    RECT rc{};
    GetWindowRect(h, &rc);
    return rc;
}

// The toast (300 x 90) and the reminder (350 x 250) stack in the work area's
// corner whichever opens first and wherever the taskbar is; a work area too low
// for both puts the second in a column of its own.
TEST_F(Notices, StackInTheWorkAreasCornerWithoutCoveringEachOther) {
    // Time-outs are held off so each toast stays open while it is measured.
    CTipsWnd::SetTimerStarterForTest([](HWND, UINT_PTR, UINT) {});
    const RECT screen{0, 0, 1600, 900};
    struct Case {
        const char* taskbar;
        RECT work;
        bool reminderFirst;
        RECT first, second;  // where the first and the second notice go
    };
    // Bottom taskbar, toast first: the toast takes the corner at 1600 - 300 = 1300, 860 - 90 =
    // 770, and the reminder stacks above it at 770 - 250 = 520, left 1250. Whichever opens first
    // takes the corner, and the work area's left or top offset does not move it. When only 300
    // high, the reminder takes 50..300; the toast would need a top of 50 - 90 = -40, so it goes
    // left to 1250 - 300 = 950, at 210..300.
    const Case cases[] = {
        {"bottom, toast first", {0, 0, 1600, 860}, false, {1300, 770, 1600, 860}, {1250, 520, 1600, 770}},
        {"bottom, reminder first", {0, 0, 1600, 860}, true, {1250, 610, 1600, 860}, {1300, 520, 1600, 610}},
        {"right", {0, 0, 1540, 900}, false, {1240, 810, 1540, 900}, {1190, 560, 1540, 810}},
        {"top", {0, 40, 1600, 900}, true, {1250, 650, 1600, 900}, {1300, 560, 1600, 650}},
        {"left", {60, 0, 1600, 900}, false, {1300, 810, 1600, 900}, {1250, 560, 1600, 810}},
        {"too low for both", {0, 0, 1600, 300}, true, {1250, 50, 1600, 300}, {950, 210, 1250, 300}},
    };
    CRemindWnd remind(harness.core());
    // The reminder is made once, hidden, and reused by every case; Hide puts it back before each
    // one.
    ASSERT_TRUE(remind.CreateHidden());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskbar);
        SetScreenForTest(&screen, &c.work);
        remind.Hide();
        if (c.reminderFirst) remind.ShowRemind(1, L"title", L"content", L"");
        Service()->ShowTipsWnd(2000, 4, L"toast", L"");
        const HWND toast = FindWnd(L"TipsWnd");
        ASSERT_NE(toast, nullptr);
        if (!c.reminderFirst) remind.ShowRemind(1, L"title", L"content", L"");
        const RECT toastRect = RectOf(toast);
        const RECT remindRect = RectOf(remind.GetHWND());
        // Which rectangle counts as first follows the order in which the case opens them.
        const RECT& first = c.reminderFirst ? remindRect : toastRect;
        const RECT& second = c.reminderFirst ? toastRect : remindRect;
        EXPECT_EQ(std::vector<LONG>({first.left, first.top, first.right, first.bottom}),
                  std::vector<LONG>({c.first.left, c.first.top, c.first.right, c.first.bottom}));
        EXPECT_EQ(std::vector<LONG>({second.left, second.top, second.right, second.bottom}),
                  std::vector<LONG>({c.second.left, c.second.top, c.second.right, c.second.bottom}));
        EXPECT_FALSE(Intersect(toastRect, remindRect));
        // The toast is destroyed and its absence awaited, so the next case's toast places itself
        // against the reminder alone.
        DestroyWindow(toast);
        ASSERT_TRUE(kittest::WaitFor([&] { return FindWnd(L"TipsWnd") == nullptr; }));
    }
    // Screen reset here as well, before the reminder is destroyed.
    SetScreenForTest(nullptr, nullptr);
    DestroyWindow(remind.GetHWND());
}

// On the real screen: the reminder, a download-finished toast and a second
// toast all lie in the available area, none covers another, and all stay
// topmost when another window takes the focus.
TEST_F(Notices, ShownTogetherTheyStayApartOnTopAndInTheAvailableArea) {
    CTipsWnd::SetTimerStarterForTest([](HWND, UINT_PTR, UINT) {});
    CRemindWnd remind(harness.core());
    ASSERT_TRUE(remind.CreateHidden());
    remind.ShowRemind(1, L"服务器维护", L"今晚22:00开始，预计两小时。", L"https://store.example/news/1");
    // Two toasts are opened directly, so the second must place itself against both the reminder
    // and the first toast.
    CTipsWnd* download = CTipsWnd::Open(harness.core(), 2000, 1, L"星际远航", L"[查看]");
    CTipsWnd* offline = CTipsWnd::Open(harness.core(), 2000, 4, L"您已处于离线状态，请检查网络", L"");
    ASSERT_NE(download, nullptr);
    ASSERT_NE(offline, nullptr);
    const std::vector<HWND> notices = {remind.GetHWND(), download->GetHWND(), offline->GetHWND()};

    // Another window, as the main frame, takes the focus.
    QWidget frame;
    frame.resize(640, 480);
    frame.show();
    frame.activateWindow();
    // Pumping lets the activation settle before positions and flags are read.
    kittest::Pump(30);

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    // The right and bottom edges are left + width and top + height, the exclusive edges that RECT
    // uses.
    const RECT area{available.left(), available.top(), available.left() + available.width(),
                    available.top() + available.height()};
    for (size_t i = 0; i < notices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsWindowVisible(notices[i]));
        // Staying on top is read from each window's flags after another window has taken the
        // focus.
        EXPECT_TRUE(kittest::Widget(notices[i])->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(Inside(RectOf(notices[i]), area));
        // Starting j at i + 1 compares each pair once.
        for (size_t j = i + 1; j < notices.size(); ++j) EXPECT_FALSE(Intersect(RectOf(notices[i]), RectOf(notices[j]))) << j;
    }
    Grab(notices[0], "notices-remind");
    Grab(notices[1], "notices-toast-1");
    Grab(notices[2], "notices-toast-2");
    // The screen as the user sees it: each notice's picture where it lies.
    QImage desktop(available.size(), QImage::Format_RGB32);
    desktop.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter painter(&desktop);
    for (HWND h : notices) {
        const RECT rc = RectOf(h);
        painter.drawPixmap(rc.left - area.left, rc.top - area.top, kittest::Widget(h)->grab());
    }
    painter.end();
    EXPECT_TRUE(desktop.save(QString::fromStdString(GrabFolder() + "/tray-notices-screen.png")));
    CloseAll(L"TipsWnd");
    DestroyWindow(remind.GetHWND());
}

// Types 1, 2 and 3 get their own titles, and any other, here 9 and 0, gets the system-notice
// title. Among these links, the details button shows only for the three carrying an http or https
// address with a host, given directly or after the open-browser prefix; every other link hides it.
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
        // Opened in the user's browser by the main window, as a page's link is.
        {1, L"client://open-browser/https://store.example/e", "托瓦伦-新闻", true},
        {1, L"client://open-browser//etc/passwd", "托瓦伦-新闻", false},
        {1, L"client://open-browser/file:///etc/passwd", "托瓦伦-新闻", false},
        {1, L"client://open-browser/https://", "托瓦伦-新闻", false},
        {1, L"client://close-window/", "托瓦伦-新闻", false},
    };
    CRemindWnd remind(harness.core());
    ASSERT_TRUE(remind.CreateHidden());
    CPaintManagerUI* pm = remind.GetPaintManager();
    // Made hidden, the reminder first appears at the first ShowRemind.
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
    // Clicking details hides the reminder, passes the link unchanged to the main window as
    // OnRedirect, and records a click action on the request core.
    QTest::mouseClick(kittest::Widget(remind.GetHWND()), Qt::LeftButton, {},
                      kittest::Center(pm->FindControl(L"viewdetails")));
    kittest::Pump(30);
    EXPECT_FALSE(IsWindowVisible(remind.GetHWND()));
    EXPECT_EQ(harness.mainWnd.calls, std::vector<std::wstring>{L"OnRedirect:https://store.example/news/1"});
    EXPECT_EQ(harness.reqCore.actions.back(), "client_log/news/click");

    remind.ShowRemind(1, L"活动", L"详情见网页", L"client://open-browser/https://store.example/e");
    kittest::Pump(30);
    QTest::mouseClick(kittest::Widget(remind.GetHWND()), Qt::LeftButton, {},
                      kittest::Center(pm->FindControl(L"viewdetails")));
    kittest::Pump(30);
    // The open-browser link is passed on whole, prefix included.
    EXPECT_EQ(harness.mainWnd.calls.back(), L"OnRedirect:client://open-browser/https://store.example/e");

    remind.ShowRemind(3, L"t", L"c", L"");
    QTest::mouseClick(kittest::Widget(remind.GetHWND()), Qt::LeftButton, {},
                      kittest::Center(pm->FindControl(L"closebtn")));
    kittest::Pump(30);
    EXPECT_FALSE(IsWindowVisible(remind.GetHWND()));
    // TearDown closes only TipsWnd and MenuWnd windows, so the reminder is destroyed here.
    DestroyWindow(remind.GetHWND());
}

}  // namespace
