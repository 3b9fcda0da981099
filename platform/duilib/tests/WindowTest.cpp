// Kit windows on the offscreen platform: creation from a layout, geometry
// messages, input turned into notifications, modal loops, posted messages,
// dragging, owners and the end of a window's life.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

#include "KitFixture.h"
#include "TestSkin.h"
#include "duilib/UIlib.h"

using namespace DuiLib;
using kittest::Center;
using kittest::LayoutWindow;
using kittest::Narrow;
using kittest::WaitFor;
using kittest::Widget;

namespace {

// Returns the first QLineEdit child of the window whose geometry contains the centre of the kit
// control, or nullptr when none does.
QLineEdit* EditOf(HWND h, CControlUI* edit) {
    for (QLineEdit* e : Widget(h)->findChildren<QLineEdit*>())
        if (e->geometry().contains(Center(edit))) return e;
    return nullptr;
}

// How many recorded entries equal s; the tests use it to require a notification exactly once, or
// never, whatever else was recorded.
int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override { kittest::UseTestSkin(); }
    // Pumping for about 20 ms after each test lets what the test left queued be handled before the
    // next test starts.
    void TearDown() override { kittest::Pump(20); }

    // A main test window, shown and laid out.
    std::unique_ptr<LayoutWindow> Open(const wchar_t* layout = L"Test\\main.xml") {
        auto w = std::make_unique<LayoutWindow>(layout);
        // Width and height are 0, so the size comes from the layout; the first test expects 400 ×
        // 300 at the position given here, 100,100.
        HWND h = w->Create(nullptr, L"test", WS_POPUP | WS_VISIBLE, 0, 100, 100, 0, 0);
        EXPECT_NE(h, nullptr);
        // The window counts as built once its single windowinit notification arrives, from a root
        // control named either root or scroller.
        EXPECT_TRUE(WaitFor([&] { return Count(w->notes, "windowinit:root") == 1 || Count(w->notes, "windowinit:scroller") == 1; }));
        // Lays the controls out now, so GetPos already holds their final rectangles when the test
        // reads them.
        w->pm.UpdateLayout();
        return w;
    }
};

TEST_F(WindowTest, LayoutSizesTheWindowAndLaysItsControlsOut) {
    auto w = Open();
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(*w, &rc));
    EXPECT_EQ(rc.left, 100);
    EXPECT_EQ(rc.top, 100);
    EXPECT_EQ(rc.right - rc.left, 400);
    EXPECT_EQ(rc.bottom - rc.top, 300);
    // WM_CREATE came first, and the layout's size arrived as WM_SIZE.
    ASSERT_FALSE(w->messages.empty());
    EXPECT_EQ(w->messages.front(), WM_CREATE);
    EXPECT_NE(std::find(w->messages.begin(), w->messages.end(), WM_SIZE), w->messages.end());

    struct Expect {
        const wchar_t* name;
        RECT rc;
    };
    // Client coordinates: the 40-high caption row splits into title 0–200, gap 200–350 and close
    // button 370–400; filler takes the rest of the 300 height (170 to 300), and floatbtn lies
    // inside filler's rectangle.
    for (const Expect& e : {Expect{L"captionbar", {0, 0, 400, 40}}, Expect{L"title", {0, 0, 200, 40}},
                            Expect{L"gap", {200, 0, 350, 40}}, Expect{L"closebtn", {370, 0, 400, 40}},
                            Expect{L"edit", {0, 40, 400, 70}}, Expect{L"opt1", {0, 100, 60, 130}},
                            Expect{L"opt2", {60, 100, 120, 130}}, Expect{L"okbtn", {0, 130, 400, 170}},
                            Expect{L"filler", {0, 170, 400, 300}}, Expect{L"floatbtn", {350, 250, 390, 290}}}) {
        CControlUI* c = w->pm.FindControl(e.name);
        ASSERT_NE(c, nullptr);
        const RECT& p = c->GetPos();
        // Compared field by field so that a failure prints the control's name and its actual
        // rectangle.
        EXPECT_TRUE(p.left == e.rc.left && p.top == e.rc.top && p.right == e.rc.right && p.bottom == e.rc.bottom)
            << Narrow(e.name) << " at " << p.left << "," << p.top << "," << p.right << "," << p.bottom;
    }
    // The text field lies over the edit control, less its padding.
    QLineEdit* edit = EditOf(*w, w->pm.FindControl(L"edit"));
    ASSERT_NE(edit, nullptr);
    // The edit control spans 0,40 to 400,70; the field sits 4 px in at the sides and 3 px at the
    // top and bottom, so it is 392 wide (400 − 2·4) and 24 high (30 − 2·3).
    EXPECT_EQ(edit->geometry(), QRect(4, 43, 392, 24));
    EXPECT_EQ(GetClassName(*w), L"KitTestWnd");
    // The window is found again by its class name and its title.
    EXPECT_EQ(FindWindow(L"KitTestWnd", L"test"), w->GetHWND());
}

TEST_F(WindowTest, ClicksHoverAndTypingBecomeNotificationsInOrder) {
    auto w = Open();
    QWidget* widget = Widget(*w);
    CControlUI* ok = w->pm.FindControl(L"okbtn");
    w->notes.clear();

    kittest::MoveMouse(widget, Center(ok));
    // The hover state is awaited because the move is delivered through the event loop rather than
    // at once.
    EXPECT_TRUE(WaitFor([&] { return w->pm.GetHover() == ok; }));
    EXPECT_TRUE(static_cast<CButtonUI*>(ok)->GetButtonState() & UISTATE_HOT);
    QTest::mouseClick(widget, Qt::LeftButton, {}, Center(ok));
    // Focus is announced before the click, in that order.
    EXPECT_EQ(w->notes, (std::vector<std::string>{"setfocus:okbtn", "click:okbtn"}));

    // Pressing on a button and releasing elsewhere is no click.
    w->notes.clear();
    QTest::mousePress(widget, Qt::LeftButton, {}, Center(ok));
    QTest::mouseMove(widget, QPoint(10, 250));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(10, 250));
    EXPECT_EQ(Count(w->notes, "click:okbtn"), 0);
    // Releasing the button elsewhere also took the mouse off the button, so it is no longer hot.
    EXPECT_FALSE(static_cast<CButtonUI*>(ok)->GetButtonState() & UISTATE_HOT);

    // A disabled button neither lights up nor clicks.
    ok->SetEnabled(false);
    w->notes.clear();
    kittest::MoveMouse(widget, Center(ok));
    QTest::mouseClick(widget, Qt::LeftButton, {}, Center(ok));
    EXPECT_EQ(Count(w->notes, "click:okbtn"), 0);
    EXPECT_FALSE(static_cast<CButtonUI*>(ok)->GetButtonState() & UISTATE_HOT);

    // Typing: each change by the user, then Return; the field keeps maxchar.
    auto* editCtrl = static_cast<CEditUI*>(w->pm.FindControl(L"edit"));
    QLineEdit* edit = EditOf(*w, editCtrl);
    ASSERT_NE(edit, nullptr);
    w->notes.clear();
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClicks(edit, "abc");
    QTest::keyClick(edit, Qt::Key_Return);
    // The disabled button kept the focus it had; the field takes it now.
    EXPECT_EQ(w->notes, (std::vector<std::string>{"killfocus:okbtn", "setfocus:edit", "textchanged:edit",
                                                  "textchanged:edit", "textchanged:edit", "return:edit"}));
    EXPECT_EQ(Narrow(editCtrl->GetText()), "abc");
    QTest::keyClicks(edit, "0123456789");
    // Typing ten more digits after "abc" leaves "abc01234": only 5 of them fit, so the field's
    // limit is 8 characters.
    EXPECT_EQ(Narrow(editCtrl->GetText()), "abc01234");
    // A text set by the program sends nothing.
    w->notes.clear();
    editCtrl->SetText(L"set");
    EXPECT_EQ(edit->text(), QStringLiteral("set"));
    EXPECT_TRUE(w->notes.empty());

    // Moving the focus to a button takes it from the field.
    QTest::mouseClick(widget, Qt::LeftButton, {}, Center(w->pm.FindControl(L"floatbtn")));
    // Clicking a button takes focus from the field before the button's own setfocus and click.
    EXPECT_EQ(w->notes, (std::vector<std::string>{"killfocus:edit", "setfocus:floatbtn", "click:floatbtn"}));
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    // The pwd control's field shows its text as a password.
    EXPECT_EQ(EditOf(*w, w->pm.FindControl(L"pwd"))->echoMode(), QLineEdit::Password);
}

TEST_F(WindowTest, PreMessageFiltersSeeKeysOfTextFieldsAndCanConsumeThem) {
    struct EscFilter : IMessageFilterUI {
        LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
            if (uMsg == WM_KEYDOWN) keys.push_back(wParam);
            // Swallowing X proves the filter can consume a key before the text field sees it.
            if (uMsg == WM_KEYDOWN && wParam == 'X') bHandled = true;
            return 0;
        }
        std::vector<WPARAM> keys;
    } filter;
    auto w = Open();
    w->pm.AddPreMessageFilter(&filter);
    auto* editCtrl = static_cast<CEditUI*>(w->pm.FindControl(L"edit"));
    QLineEdit* edit = EditOf(*w, editCtrl);
    QTest::keyClicks(edit, "aXb");
    QTest::keyClick(edit, Qt::Key_Escape);
    // Keys arrive as upper-case virtual-key codes ('A' for a typed 'a'), including the one the
    // filter consumed.
    EXPECT_EQ(filter.keys, (std::vector<WPARAM>{'A', 'X', 'B', VK_ESCAPE}));
    EXPECT_EQ(Narrow(editCtrl->GetText()), "ab");
    // Keys to the window itself reach the filter before the window.
    filter.keys.clear();
    w->messages.clear();
    QTest::keyClick(Widget(*w), Qt::Key_Q);
    EXPECT_EQ(filter.keys, (std::vector<WPARAM>{'Q'}));
    EXPECT_NE(std::find(w->messages.begin(), w->messages.end(), WM_KEYDOWN), w->messages.end());
    // The filter is a stack object, so it is removed while it still exists.
    w->pm.RemovePreMessageFilter(&filter);
}

TEST_F(WindowTest, ModalDialogEndedByATimerReturnsItsCode) {
    auto owner = Open();
    LayoutWindow dialog(L"Test\\main.xml");
    dialog.hook = [&](UINT uMsg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (uMsg == WM_TIMER && wParam == 42) {
            handled = true;
            EXPECT_FALSE(IsWindowEnabled(*owner));  // the owner takes no input meanwhile
            // The timer is killed before Close, so no second tick reaches a closing dialog.
            KillTimer(dialog, 42);
            dialog.Close(7);
        }
        return 0;
    };
    ASSERT_NE(dialog.Create(*owner, L"modal", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    SetTimer(dialog, 42, 30);
    SetWindowPos(dialog, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The owner is 400 × 300 at 100,100, so its centre is 300,250; a 200 × 100 dialog centred
    // there starts at 300 − 100 = 200 and 250 − 50 = 200.
    dialog.CenterWindow();  // on its owner: 100,100 to 500,400
    RECT rc{};
    GetWindowRect(dialog, &rc);
    EXPECT_EQ(rc.left, 200);
    EXPECT_EQ(rc.top, 200);
    // ShowModal runs its own loop until Close, then returns the code passed to Close (7).
    EXPECT_EQ(dialog.ShowModal(), 7u);
    EXPECT_FALSE(IsWindow(dialog.GetHWND()));
    EXPECT_TRUE(dialog.finalSeen);
    EXPECT_TRUE(IsWindowEnabled(*owner));
    // Closing without a code returns 0; a window already gone returns -1.
    LayoutWindow second(L"Test\\main.xml");
    ASSERT_NE(second.Create(*owner, L"modal2", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    // WM_CLOSE is posted before the modal loop starts, so the loop handles it at once.
    PostMessage(second, WM_CLOSE, 0, 0);
    EXPECT_EQ(second.ShowModal(), 0u);
    // A second ShowModal on a destroyed window returns -1 at once.
    EXPECT_EQ(second.ShowModal(), static_cast<UINT>(-1));
}

TEST_F(WindowTest, SelfDeletingModalWindowEndsCleanly) {
    auto owner = Open();
    bool deleted = false;
    auto* dialog = new LayoutWindow(L"Test\\main.xml");
    dialog->onFinal = [&] {
        deleted = true;
        // The object deletes itself from its final message, while ShowModal is still on the stack.
        delete dialog;
    };
    ASSERT_NE(dialog->Create(*owner, L"self", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    // Closed from inside its own notification: the object goes only after the
    // click has been handled.
    dialog->onNotify = [&](TNotifyUI& msg) {
        // The close is sent synchronously, from inside the click's own notification.
        if (msg.sType == L"click") SendMessage(*dialog, WM_CLOSE, 0, 0);
    };
    HWND h = *dialog;
    // The click comes from a timer because ShowModal blocks this thread in its loop; the lambda
    // holds only the handle and looks up the manager by it, so it never touches the dialog object.
    QTimer::singleShot(50, [h] {
        if (CPaintManagerUI* pm = CPaintManagerUI::FromWindow(h)) {
            CControlUI* ok = pm->FindControl(L"okbtn");
            QTest::mouseClick(Widget(h), Qt::LeftButton, {}, Center(ok));
        }
    });
    EXPECT_EQ(dialog->ShowModal(), 0u);
    EXPECT_TRUE(deleted);
}

TEST_F(WindowTest, PostedMessagesCarryOwnedPayloadsFromAnyThread) {
    struct Payload {
        // Each Payload adds one to live for its lifetime, so a non-zero count afterwards means a
        // payload was never released.
        explicit Payload(int v, std::atomic<int>* live) : value(v), live(live) { ++*live; }
        ~Payload() { --*live; }
        int value;
        std::atomic<int>* live;
    };
    std::atomic<int> live{0};
    auto w = Open();
    std::vector<int> seen;
    w->hook = [&](UINT uMsg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (uMsg == WM_APP + 5) {
            seen.push_back(reinterpret_cast<Payload*>(wParam)->value);
            handled = true;
        }
        return 0;
    };
    const HWND h = *w;
    std::thread poster([&] {
        // Two hundred payloads are posted from another thread; ownership passes with each message.
        for (int i = 0; i < 200; ++i) EXPECT_TRUE(PostOwnedMessage(h, WM_APP + 5, std::make_unique<Payload>(i, &live)));
    });
    poster.join();
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 200; }));
    // Messages are handled in the order they were posted.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    // The hook only reads the payloads, yet all are gone after handling, so the message system
    // released them.
    EXPECT_EQ(live.load(), 0);

    // Messages still queued when the window goes are released, not leaked.
    for (int i = 0; i < 10; ++i) PostOwnedMessage(h, WM_APP + 5, std::make_unique<Payload>(i, &live));
    DestroyWindow(h);
    // Posting to a destroyed window fails, and the payload is still released, since live is 0
    // after the pump.
    EXPECT_FALSE(PostOwnedMessage(h, WM_APP + 5, std::make_unique<Payload>(99, &live)));
    EXPECT_FALSE(PostMessage(h, WM_APP + 5, 0, 0));
    kittest::Pump(50);
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(WindowTest, WindowTimersTickUntilKilled) {
    auto w = Open();
    int ticks = 0;
    w->hook = [&](UINT uMsg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (uMsg == WM_TIMER && wParam == 9000) {
            ++ticks;
            handled = true;
        }
        return 0;
    };
    // SetTimer returns the id it was given.
    EXPECT_EQ(SetTimer(*w, 9000, 10), 9000u);
    ASSERT_TRUE(WaitFor([&] { return ticks >= 3; }));
    EXPECT_TRUE(KillTimer(*w, 9000));
    const int after = ticks;
    // 80 ms spans eight 10 ms periods, so a tick would show up if the timer were still running.
    kittest::Pump(80);
    EXPECT_EQ(ticks, after);
    // Killing a timer that is already gone reports failure.
    EXPECT_FALSE(KillTimer(*w, 9000));
}

TEST_F(WindowTest, CaptionDragMovesTheWindowButNotFromAButton) {
    auto w = Open();
    // The window drags by HTCAPTION wherever its hit test says so.
    w->hook = [&](UINT uMsg, WPARAM, LPARAM lParam, bool& handled) -> LRESULT {
        if (uMsg != WM_NCHITTEST) return 0;
        handled = true;
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(*w, &pt);
        CControlUI* c = w->pm.FindControl(pt);
        // Only the top 40 rows drag the window, and only where the control under the point is not
        // a button.
        if (pt.y < 40 && c && CDuiString(c->GetClass()) != L"ButtonUI") return HTCAPTION;
        return HTCLIENT;
    };
    int moves = 0;
    // The hit-test hook is copied by value: the new lambda replaces w->hook, so referring to
    // w->hook from inside it would call itself.
    auto inner = w->hook;
    w->hook = [&, inner](UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        if (uMsg == WM_MOVE) ++moves;
        return inner(uMsg, wParam, lParam, handled);
    };
    QWidget* widget = Widget(*w);
    // Pressing at 50,20 and moving to 80,45 drags by 30,25, so the window moves from 100,100 to
    // 130,125.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(50, 20));  // on the title label
    QTest::mouseMove(widget, QPoint(80, 45));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(80, 45));
    RECT rc{};
    GetWindowRect(*w, &rc);
    EXPECT_EQ(rc.left, 130);
    EXPECT_EQ(rc.top, 125);
    EXPECT_GE(moves, 1);
    // From the close button: a click, no move.
    w->notes.clear();
    // 385,20 lies on the close button (370–400), so pressing there, leaving and coming back gives
    // a click with no move.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(385, 20));
    QTest::mouseMove(widget, QPoint(300, 60));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(385, 20));
    GetWindowRect(*w, &rc);
    EXPECT_EQ(rc.left, 130);
    EXPECT_EQ(Count(w->notes, "click:closebtn"), 1);
}

TEST_F(WindowTest, BorderHitResizesWithinTheMinimum) {
    auto w = Open();
    w->hook = [&](UINT uMsg, WPARAM, LPARAM lParam, bool& handled) -> LRESULT {
        if (uMsg != WM_NCHITTEST) return 0;
        handled = true;
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(*w, &pt);
        // The bottom-right corner is the last 4 × 4 pixels of the 400 × 300 window.
        if (pt.x >= 396 && pt.y >= 296) return HTBOTTOMRIGHT;
        return HTCLIENT;
    };
    QWidget* widget = Widget(*w);
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(398, 298));
    // A drag of 50,40 from the corner makes the window 450 × 340.
    QTest::mouseMove(widget, QPoint(448, 338));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(448, 338));
    RECT rc{};
    GetWindowRect(*w, &rc);
    EXPECT_EQ(rc.right - rc.left, 450);
    EXPECT_EQ(rc.bottom - rc.top, 340);
    w->pm.UpdateLayout();
    // Laying out again stretches filler to the new bottom edge.
    EXPECT_EQ(w->pm.FindControl(L"filler")->GetPos().bottom, 340);
    // Not below the layout's minimum (200 × 150).
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(448, 338));
    // This drag would make both sides negative, so the size stops at the layout's minimum.
    QTest::mouseMove(widget, QPoint(10, 10));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(10, 10));
    GetWindowRect(*w, &rc);
    EXPECT_EQ(rc.right - rc.left, 200);
    EXPECT_EQ(rc.bottom - rc.top, 150);
}

TEST_F(WindowTest, DestroyingAnOwnerDestroysItsOwnedWindowsFirst) {
    std::vector<std::string> order;
    auto owner = std::make_unique<LayoutWindow>(L"Test\\main.xml");
    ASSERT_NE(owner->Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    // Allocated with new because the window deletes its own object from its final message.
    auto* owned = new LayoutWindow(L"Test\\main.xml");
    ASSERT_NE(owned->Create(*owner, L"owned", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    // The owner is reported as the owned window's parent.
    EXPECT_EQ(GetParent(*owned), owner->GetHWND());
    owner->hook = [&](UINT uMsg, WPARAM, LPARAM, bool&) -> LRESULT {
        if (uMsg == WM_DESTROY) order.push_back("owner");
        return 0;
    };
    owned->hook = [&](UINT uMsg, WPARAM, LPARAM, bool&) -> LRESULT {
        if (uMsg == WM_DESTROY) order.push_back("owned");
        if (uMsg == WM_NCDESTROY) order.push_back("owned-final");
        return 0;
    };
    owned->onFinal = [&] { delete owned; };
    const HWND ownedHwnd = *owned;
    DestroyWindow(*owner);
    // The owned window is destroyed completely, its final message included, before the owner's
    // WM_DESTROY.
    EXPECT_EQ(order, (std::vector<std::string>{"owned", "owned-final", "owner"}));
    EXPECT_FALSE(IsWindow(ownedHwnd));
    EXPECT_FALSE(IsWindow(owner->GetHWND()));
    EXPECT_TRUE(owner->finalSeen);
    // "winexit" went to the notifiers while the window was going.
    EXPECT_EQ(Count(owner->notes, "winexit:root"), 1);
}

TEST_F(WindowTest, AWindowObjectDestroyedBeforeItsWindowTakesTheWindowAlong) {
    HWND h = nullptr;
    {
        LayoutWindow w(L"Test\\main.xml");
        h = w.Create(nullptr, L"scoped", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
        ASSERT_NE(h, nullptr);
        // A message is left queued for the window, which the object's destruction at the end of
        // this scope takes with it.
        PostMessage(h, WM_APP + 1, 0, 0);
    }
    EXPECT_FALSE(IsWindow(h));
    // The queued message is pumped after its window is gone.
    kittest::Pump(30);  // the queued message finds no window
}

TEST_F(WindowTest, RefusedCreationReturnsNoWindow) {
    LayoutWindow w(L"Test\\broken.xml");
    // A layout that fails to build makes Create return no window, and no final message follows.
    EXPECT_EQ(w.Create(nullptr, L"broken", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(w.GetHWND(), nullptr);
    EXPECT_FALSE(w.finalSeen);
}

TEST_F(WindowTest, SystemCloseAndAltF4CloseTheWindow) {
    auto w = Open();
    // Alt+F4 destroys the window synchronously, as the check right after the key shows.
    QTest::keyClick(Widget(*w), Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(IsWindow(w->GetHWND()));
    auto w2 = Open();
    // A close request from the platform ends the window in the same way.
    Widget(*w2)->close();  // the platform asks
    EXPECT_FALSE(IsWindow(w2->GetHWND()));
}

TEST_F(WindowTest, RegionClipsThePrintedWindow) {
    auto w = Open();
    // The region runs from 31,31 to 370,270, with corners rounded by 4.
    HRGN rgn = CreateRoundRectRgn(31, 31, 400 - 30, 300 - 30, 4, 4);
    SetWindowRgn(*w, rgn, true);
    DeleteObject(rgn);
    EXPECT_TRUE(IsPointOutsideRegion(*w, POINT{10, 10}));
    EXPECT_FALSE(IsPointOutsideRegion(*w, POINT{200, 150}));
    const std::string file = kittest::MakeTempDir("print") + "window.png";
    ASSERT_TRUE(PrintWindowToFile(*w, CDuiString::FromUtf8(file)));
    QImage shot(QString::fromStdString(file));
    ASSERT_EQ(shot.size(), QSize(400, 300));
    EXPECT_EQ(qAlpha(shot.pixel(10, 10)), 0);
    // 200,250 lies inside the region (250 < 270), so it is opaque; 10,10 lies outside, so it is
    // transparent.
    EXPECT_EQ(qAlpha(shot.pixel(200, 250)), 255);
    // A click outside the region does not reach the window.
    w->notes.clear();
    // 385,20 lies right of the region's edge at 370, so the close button there gets no click.
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, QPoint(385, 20));
    EXPECT_EQ(Count(w->notes, "click:closebtn"), 0);
}

TEST_F(WindowTest, WindowImplBaseHitTestsBordersAndCaption) {
    struct Framed : WindowImplBase {
        LPCTSTR GetWindowClassName() const override { return L"FramedTest"; }
        CDuiString GetSkinFolder() override { return L"..\\skin"; }
        CDuiString GetSkinFile() override { return L"Test\\main.xml"; }
        void OnFinalMessage(HWND h) override { WindowImplBase::OnFinalMessage(h); }
    } w;
    ASSERT_NE(w.Create(nullptr, L"framed", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    w.GetPaintManager()->UpdateLayout();
    RECT rc{};
    GetWindowRect(w, &rc);
    // WM_NCHITTEST takes screen coordinates, so each offset is added to the window's top-left
    // corner.
    auto hit = [&](int x, int y) { return SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y)); };
    struct Case {
        int x, y;
        LRESULT expect;
    };
    // Each edge within a pixel or two gives its sizing code; caption-row points give HTCAPTION
    // except over the text at 360 and the button at 385, and the middle is client area.
    for (const Case& c : {Case{1, 1, HTTOPLEFT}, Case{200, 1, HTTOP}, Case{398, 1, HTTOPRIGHT}, Case{1, 150, HTLEFT},
                          Case{398, 150, HTRIGHT}, Case{1, 298, HTBOTTOMLEFT}, Case{200, 298, HTBOTTOM},
                          Case{398, 298, HTBOTTOMRIGHT}, Case{50, 20, HTCAPTION}, Case{250, 20, HTCAPTION},
                          Case{360, 20, HTCLIENT} /* a text */, Case{385, 20, HTCLIENT} /* a button */,
                          Case{200, 150, HTCLIENT}}) {
        EXPECT_EQ(hit(c.x, c.y), c.expect) << c.x << "," << c.y;
    }
    ShowWindow(w, SW_MAXIMIZE);
    WaitFor([&] { return IsZoomed(w); });
    GetWindowRect(w, &rc);
    // Once the window is maximised, its corner no longer sizes it and reports the caption instead.
    EXPECT_EQ(hit(1, 1), HTCAPTION);  // no sizing while maximised; the strip still drags
    DestroyWindow(w);
}

}  // namespace
