// Controls in a live window: option groups and check boxes, scrolling, tiles
// and tabs, lists, progress, animations, and removal during a notification.
#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Provided by the sanitizer runtime in ASan and TSan builds; LiveHeapBytes uses it there instead
// of mallinfo2.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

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

// Compares all four edges; used wherever a whole rectangle is checked in one expectation.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class ControlTest : public testing::Test {
protected:
    void SetUp() override { kittest::UseTestSkin(); }
    // Events left over from the closed window are processed before the next test starts.
    void TearDown() override { kittest::Pump(20); }

    // Shows the window, waits for its first notification (window init), lays it out once, then
    // clears the notes, so each test sees only what its own actions cause; it uses EXPECT because
    // gtest's ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<LayoutWindow> Open(const wchar_t* layout) {
        auto w = std::make_unique<LayoutWindow>(layout);
        EXPECT_NE(w->Create(nullptr, L"controls", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
        EXPECT_TRUE(WaitFor([&] { return !w->notes.empty(); }));  // windowinit
        // Laying out now gives controls real positions, so Center() yields valid click points.
        w->pm.UpdateLayout();
        w->notes.clear();
        return w;
    }
};

TEST_F(ControlTest, OptionGroupKeepsOneSelectedAndTellsClickBeforeTheChange) {
    auto w = Open(L"Test\\main.xml");
    auto* o1 = static_cast<COptionUI*>(w->pm.FindControl(L"opt1"));
    auto* o2 = static_cast<COptionUI*>(w->pm.FindControl(L"opt2"));
    auto* o3 = static_cast<COptionUI*>(w->pm.FindControl(L"opt3"));
    std::vector<bool> stateAtClick;
    // Stores the sender's selected state when each click arrives, which shows whether click comes
    // before the change.
    w->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"click") stateAtClick.push_back(static_cast<COptionUI*>(msg.pSender)->IsSelected());
    };
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, Center(o2));
    // Focus, then click, then selectchanged, first for the option losing the selection and then
    // for the one gaining it.
    EXPECT_EQ(w->notes, (std::vector<std::string>{"setfocus:opt2", "click:opt2", "selectchanged:opt1", "selectchanged:opt2"}));
    EXPECT_FALSE(o1->IsSelected());
    EXPECT_TRUE(o2->IsSelected());
    EXPECT_FALSE(o3->IsSelected());
    // A single false: opt2 was not yet selected when its click was sent.
    EXPECT_EQ(stateAtClick, (std::vector<bool>{false}));
    // Clicking the selected option of a group keeps it selected.
    w->notes.clear();
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, Center(o2));
    // Only click is sent, since the selection does not change.
    EXPECT_EQ(w->notes, (std::vector<std::string>{"click:opt2"}));
    EXPECT_TRUE(o2->IsSelected());
    // Selecting in code works the same way.
    o3->Selected(true);
    EXPECT_FALSE(o2->IsSelected());
    // The group still lists all three options, whatever their state.
    EXPECT_EQ(w->pm.GetOptionGroup(L"g").size(), 3u);

    // A check box toggles; its click comes while it still shows the old state.
    auto* check = static_cast<CCheckBoxUI*>(w->pm.FindControl(L"check"));
    stateAtClick.clear();
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, Center(check));
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, Center(check));
    // false, then true: each click reports the state from before that click toggles it, so after
    // two clicks the box is clear again.
    EXPECT_EQ(stateAtClick, (std::vector<bool>{false, true}));
    EXPECT_FALSE(check->GetCheck());
    check->SetCheck(true, false);
    EXPECT_TRUE(check->GetCheck());
}

TEST_F(ControlTest, VerticalScrollBarAppearsForTallContentAndScrollsIt) {
    auto w = Open(L"Test\\scroll.xml");
    auto* scroller = static_cast<CContainerUI*>(w->pm.FindControl(L"scroller"));
    CScrollBarUI* bar = scroller->GetVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsVisible());
    // The range is the content height less the view: 180 - 100 = 80.
    EXPECT_EQ(scroller->GetScrollRange().cy, 80);  // 180 of content in 100
    CControlUI* b = w->pm.FindControl(L"b");
    // b spans 60..120 and its width is the scroller's 200 less the bar's 16; the bar takes
    // 184..200.
    EXPECT_TRUE(Same(b->GetPos(), RECT{0, 60, 200 - 16, 120}));
    EXPECT_TRUE(Same(bar->GetPos(), RECT{184, 0, 200, 100}));
    scroller->SetScrollPos(SIZE{0, 50});
    // Scrolling by 50 moves b from 60 to 10 and sends a scroll notification naming the scroller.
    EXPECT_EQ(b->GetPos().top, 10);
    EXPECT_EQ(w->notes.back(), "scroll:scroller");
    scroller->SetScrollPos(SIZE{0, 500});  // clamped to the range
    // 500 is clamped to the range of 80.
    EXPECT_EQ(scroller->GetScrollPos().cy, 80);
    // The wheel scrolls a line per notch.
    scroller->HomeUp();
    QWheelEvent* unused = nullptr;
    (void)unused;
    // The mouse is moved over the scroller first, so the wheel event lands at that point.
    kittest::MoveMouse(Widget(*w), QPoint(50, 50));
    {
        // An angle delta of -120 is one notch downward, which must scroll exactly one line.
        QWheelEvent wheel(QPointF(50, 50), Widget(*w)->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Widget(*w), &wheel);
    }
    EXPECT_EQ(scroller->GetScrollPos().cy, bar->GetLineSize());
    // Content that shrinks to fit hides the bar and resets the position.
    w->pm.FindControl(L"c")->SetVisible(false);
    w->pm.FindControl(L"b")->SetVisible(false);
    w->pm.UpdateLayout();
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(scroller->GetScrollPos().cy, 0);
    EXPECT_EQ(w->pm.FindControl(L"a")->GetPos().right, 200);
}

TEST_F(ControlTest, LayoutsShareSpaceByFixedSizesPaddingAndFloat) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<HorizontalLayout name='h' inset='10,10,10,10' childpadding='5'>"
        L"<Control name='a' width='50'/><Control name='b'/><Control name='c' padding='3,4,5,6'/>"
        L"<Control name='f' float='true' pos='1,2,11,22'/><Control name='min' minwidth='40' maxwidth='45'/>"
        L"</HorizontalLayout>",
        nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    // Setting the root's position lays out its children without a window.
    root->SetPos(RECT{0, 0, 300, 100});
    // Room: 280 less 50 fixed, 8 padding of c, 3 × 5 child padding, min 40 of the last.
    EXPECT_TRUE(Same(pm.FindControl(L"a")->GetPos(), RECT{10, 10, 60, 90}));
    const RECT b = pm.FindControl(L"b")->GetPos();
    const RECT c = pm.FindControl(L"c")->GetPos();
    const RECT m = pm.FindControl(L"min")->GetPos();
    // b starts after a: 60 plus the child padding 5 gives 65.
    EXPECT_EQ(b.left, 65);
    // c starts after b's right edge, the child padding 5 and its own left padding 3.
    EXPECT_EQ(c.left, b.right + 5 + 3);
    // c's top and bottom padding 4 and 6 give 10 + 4 = 14 and 90 - 6 = 84.
    EXPECT_EQ(c.top, 14);
    EXPECT_EQ(c.bottom, 84);
    // min gets a width within its bounds of 40 and 45 and ends no later than 290, the inner edge
    // of the right inset.
    EXPECT_GE(m.right - m.left, 40);
    EXPECT_LE(m.right - m.left, 45);
    EXPECT_LE(m.right, 290);
    // A floating control is left out of the flow and keeps its pos rectangle exactly.
    EXPECT_TRUE(Same(pm.FindControl(L"f")->GetPos(), RECT{1, 2, 11, 22}));

    // The vertical layout is the horizontal one turned: the same children,
    // turned, get the horizontal layout's rectangles, turned.
    CPaintManagerUI pmColumn;
    // The column swaps x and y throughout: width becomes height, padding and pos swap their pairs,
    // and the root is 100 x 300.
    CControlUI* column = builder.Create(
        L"<VerticalLayout name='v' inset='10,10,10,10' childpadding='5'>"
        L"<Control name='a' height='50'/><Control name='b'/><Control name='c' padding='4,3,6,5'/>"
        L"<Control name='f' float='true' pos='2,1,22,11'/><Control name='min' minheight='40' maxheight='45'/>"
        L"</VerticalLayout>",
        nullptr, nullptr, &pmColumn);
    ASSERT_NE(column, nullptr);
    pmColumn.AttachDialog(column);
    column->SetPos(RECT{0, 0, 100, 300});
    // Each rectangle in the column must equal the row rectangle with left and top, and right and
    // bottom, exchanged.
    for (const wchar_t* name : {L"a", L"b", L"c", L"f", L"min"}) {
        const RECT h = pm.FindControl(name)->GetPos();
        EXPECT_TRUE(Same(pmColumn.FindControl(name)->GetPos(), RECT{h.top, h.left, h.bottom, h.right}))
            << Narrow(CDuiString(name));
    }

    // Three 270-wide tiles fit in 820 (810), so item 2 is third in row one at 540..810 and item 3
    // wraps to row two at 170.
    CTileLayoutUI tiles;
    tiles.SetItemSize(SIZE{270, 170});
    for (int i = 0; i < 5; ++i) tiles.Add(new CControlUI);
    tiles.SetPos(RECT{0, 0, 820, 1000});
    EXPECT_TRUE(Same(tiles.GetItemAt(2)->GetPos(), RECT{540, 0, 810, 170}));
    EXPECT_TRUE(Same(tiles.GetItemAt(3)->GetPos(), RECT{0, 170, 270, 340}));

    CTabLayoutUI tabs;
    // selectedid is set before any page exists; once page 1 is added it is the shown one and the
    // others are hidden.
    tabs.SetAttribute(L"selectedid", L"1");
    for (int i = 0; i < 3; ++i) tabs.Add(new CControlUI);
    EXPECT_EQ(tabs.GetCurSel(), 1);
    EXPECT_FALSE(tabs.GetItemAt(0)->IsVisible());
    EXPECT_TRUE(tabs.GetItemAt(1)->IsVisible());
    // SelectItem hides the previous page and shows the new one.
    tabs.SelectItem(2);
    EXPECT_FALSE(tabs.GetItemAt(1)->IsVisible());
    EXPECT_TRUE(tabs.GetItemAt(2)->IsVisible());
}

TEST_F(ControlTest, ListItemsSendItemClickThenItemSelect) {
    auto w = Open(L"Test\\menu.xml");
    auto* list = static_cast<CListUI*>(w->pm.FindControl(L"menu"));
    ASSERT_NE(list, nullptr);
    // Items are added in code with Chinese names, so the notifications must carry them intact.
    for (const wchar_t* name : {L"系统设置", L"帮助中心", L"检查更新"}) {
        auto* item = new CListLabelElementUI;
        CDuiString attrs;
        attrs.Format(L"name=\"%s\" text=\"%s\" height=\"30\"", name, name);
        item->ApplyAttributeList(attrs);
        list->Add(item);
    }
    auto* disabled = new CListLabelElementUI;
    disabled->ApplyAttributeList(L"name=\"off\" text=\"off\" height=\"30\" enabled=\"false\"");
    list->Add(disabled);
    w->pm.UpdateLayout();
    CControlUI* second = list->GetItemAt(1);
    EXPECT_TRUE(Same(second->GetPos(), RECT{15, 45, 153, 75}));
    // Hovering first makes the item hot before it is clicked.
    kittest::MoveMouse(Widget(*w), Center(second));
    EXPECT_TRUE(static_cast<CListLabelElementUI*>(second)->IsHot());
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, Center(second));
    // setfocus and itemclick name the item; itemselect names the list.
    EXPECT_EQ(w->notes, (std::vector<std::string>{"setfocus:帮助中心", "itemclick:帮助中心", "itemselect:menu"}));
    EXPECT_EQ(list->GetCurSel(), 1);
    w->notes.clear();
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, Center(disabled));
    // A disabled item sends nothing starting with "item", and the selection stays at 1.
    EXPECT_TRUE(std::none_of(w->notes.begin(), w->notes.end(), [](const std::string& s) { return s.rfind("item", 0) == 0; }));
    EXPECT_EQ(list->GetCurSel(), 1);
}

TEST_F(ControlTest, ProgressDrawsTheDonePartOfItsForeImage) {
    CPaintManagerUI pm;
    CProgressUI progress;
    // The control gets a manager before its attributes are applied and is painted straight into a
    // 100 x 10 bitmap, with no window.
    progress.SetManager(&pm, nullptr, false);
    progress.ApplyAttributeList(L"foreimage=\"file='Test/pic.png' source='2,2,18,18'\" min=\"0\" max=\"100\" value=\"25\"");
    progress.SetPos(RECT{0, 0, 100, 10});
    CDibSection dib(100, 10);
    progress.DoPaint(dib.GetDC(), RECT{0, 0, 100, 10});
    // 25 of 0..100 over 100 pixels fills x 0..24: pixels 10 and 24 show the fore image, and pixel
    // 26 is left at zero.
    EXPECT_EQ(dib.GetPixel(10, 5), 0xFFC80000u);
    EXPECT_EQ(dib.GetPixel(24, 5), 0xFFC80000u);
    EXPECT_EQ(dib.GetPixel(26, 5), 0u);
    progress.SetValue(500);  // clamped to the maximum
    CDibSection full(100, 10);
    progress.DoPaint(full.GetDC(), RECT{0, 0, 100, 10});
    // At the clamped maximum the fore image reaches the last column, x 99.
    EXPECT_EQ(full.GetPixel(99, 5), 0xFFC80000u);
}

TEST_F(ControlTest, GifAnimationLoadsItsFramesAndPlays) {
    auto w = Open(L"<Window size='50,50'><VerticalLayout><GifAnim name='gif' bkimage='Test/anim.gif'/></VerticalLayout></Window>");
    auto* gif = static_cast<CGifAnimUI*>(w->pm.FindControl(L"gif"));
    ASSERT_NE(gif, nullptr);
    // The file has two frames; playback must reach frame 1 within WaitFor's default timeout.
    EXPECT_EQ(gif->GetFrameCount(), 2);
    EXPECT_TRUE(WaitFor([&] { return gif->GetCurrentFrame() == 1; }));
    gif->SetBkImage(L"res/none.gif");  // a missing picture shows nothing
    EXPECT_EQ(gif->GetFrameCount(), 0);
}

// A GIF of a 256 x 256 screen with many 1-pixel frames, 20 ms apart:
// a few kilobytes of file, 256 KiB per decoded frame.
std::string ManyFrameGif(int frames) {
    // Lengths are given explicitly because the byte strings contain zero bytes, which would
    // otherwise end them early.
    std::string gif("GIF89a\x00\x01\x00\x01\x80\x00\x00\xFF\x00\x00\x00\x00\xFF", 19);
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < frames; ++i) {
        gif += std::string("\x21\xF9\x04\x00\x02\x00\x00\x00", 8);
        gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    }
    return gif + "\x3B";
}

// Bytes the program has allocated and not freed (the sanitizers' count, which
// leaves out their quarantine of freed blocks).
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Without a sanitizer, glibc's mallinfo2 reports allocated chunk bytes in uordblks.
    return mallinfo2().uordblks;
#endif
}

TEST_F(ControlTest, GifAnimationHoldsOnlyTheFrameOnShow) {
    const std::string file = kittest::MakeTempDir("gif") + "long.gif";
    // The temporary stream is flushed and closed at the end of this statement, before the layout
    // reads the file.
    std::ofstream(file, std::ios::binary) << ManyFrameGif(100);
    // The absolute path is turned from UTF-8 into the wide string the layout needs.
    const std::wstring layout = L"<Window size='260,260'><VerticalLayout><GifAnim name='gif' bkimage='" +
                                CDuiString::FromUtf8(file).str() + L"'/></VerticalLayout></Window>";
    auto w = Open(layout.c_str());
    auto* gif = static_cast<CGifAnimUI*>(w->pm.FindControl(L"gif"));
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(gif->GetFrameCount(), 100);
    // Pumping first lets the opening frame settle before the baseline is taken.
    kittest::Pump(30);
    const size_t before = LiveHeapBytes();
    // Every frame shown once (kept, the 100 frames would be 25 MiB) ...
    ASSERT_TRUE(WaitFor([&] { return gif->GetCurrentFrame() >= 99; }, 30000));
    const size_t after = LiveHeapBytes();
    // The 8 MiB bound is far below the 100 x 256 KiB = 25 MiB that keeping every decoded frame
    // would need.
    EXPECT_LT(after, before + 8u * 1024u * 1024u) << "grew by " << (after - before) / 1024 << " KiB";
    // ... and it loops back to the start.
    EXPECT_TRUE(WaitFor([&] { return gif->GetCurrentFrame() >= 0 && gif->GetCurrentFrame() < 50; }, 30000));
}

TEST_F(ControlTest, ControlRemovedByItsOwnClickGoesAfterTheClick) {
    auto w = Open(L"Test\\main.xml");
    auto* row = static_cast<CContainerUI*>(w->pm.FindControl(L"optrow"));
    // The handler removes opt3 during its own click; the control must drop out of name lookup at
    // once.
    w->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"click" && msg.pSender->GetName() == L"opt3") {
            EXPECT_TRUE(row->Remove(msg.pSender));
            EXPECT_EQ(w->pm.FindControl(L"opt3"), nullptr);
        }
    };
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, Center(w->pm.FindControl(L"opt3")));
    // Queued events after the click run with the control already removed.
    kittest::Pump(30);
    // Remove succeeded, so the row has lost exactly one child and holds three.
    EXPECT_EQ(row->GetCount(), 3);
    // The group drops from three to two members as the removed option leaves it.
    EXPECT_EQ(w->pm.GetOptionGroup(L"g").size(), 2u);
    // Hovering and clicking where it was is harmless.
    kittest::MoveMouse(Widget(*w), QPoint(150, 115));
    // Moving and clicking after the removal must complete; nothing else is checked.
    QTest::mouseClick(Widget(*w), Qt::LeftButton, {}, QPoint(150, 115));
}

TEST_F(ControlTest, TextFieldsKeepReadOnlyHintsAndPlainText) {
    auto w = Open(L"<Window size='300,200'><VerticalLayout>"
                  L"<Edit name='ro' height='30' readonly='true' hint='type here' text='fixed'/>"
                  L"<RichEdit name='notes' readonly='true' text='&lt;b&gt;bold?&lt;/b&gt;'/>"
                  L"<Button name='tip' height='30' tooltip='a tip'/></VerticalLayout></Window>");
    QWidget* widget = Widget(*w);
    // Edit shows up as the window's only QLineEdit child, and RichEdit as a QTextEdit.
    auto edits = widget->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 1);
    EXPECT_TRUE(edits[0]->isReadOnly());
    EXPECT_EQ(edits[0]->placeholderText(), QStringLiteral("type here"));
    // Typing into the read-only field changes nothing: the text stays "fixed" and no textchanged
    // notification arrives.
    QTest::keyClicks(edits[0], "xyz");
    EXPECT_EQ(Narrow(w->pm.FindControl(L"ro")->GetText()), "fixed");
    EXPECT_TRUE(std::none_of(w->notes.begin(), w->notes.end(), [](const std::string& s) { return s.rfind("textchanged", 0) == 0; }));

    // The rich text came from entity-escaped XML, so it must hold literal angle brackets.
    auto texts = widget->findChildren<QTextEdit*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0]->isReadOnly());
    // Markup stays text.
    EXPECT_EQ(texts[0]->toPlainText(), QStringLiteral("<b>bold?</b>"));
    auto* notes = static_cast<CRichEditUI*>(w->pm.FindControl(L"notes"));
    // Setting text in code sends no notification, and multi-line Chinese text reads back
    // unchanged.
    notes->SetText(L"1. 新增\n2. 修复");
    EXPECT_EQ(Narrow(notes->GetText()), "1. 新增\n2. 修复");
    EXPECT_TRUE(w->notes.empty());
    // The hovered control's tool tip goes to the window.
    kittest::MoveMouse(widget, Center(w->pm.FindControl(L"tip")));
    // The window's tool tip follows the hovered control and clears over a point outside the
    // button.
    EXPECT_EQ(widget->toolTip(), QStringLiteral("a tip"));
    kittest::MoveMouse(widget, QPoint(5, 15));
    EXPECT_TRUE(widget->toolTip().isEmpty());
}

TEST_F(ControlTest, ControlTimersSendTimerNotifications) {
    auto w = Open(L"Test\\main.xml");
    CControlUI* ok = w->pm.FindControl(L"okbtn");
    // Timer id 5 on okbtn with an interval of 10; each tick shows up in the notes as
    // "timer:okbtn".
    ASSERT_TRUE(w->pm.SetTimer(ok, 5, 10));
    ASSERT_TRUE(WaitFor([&] { return std::count(w->notes.begin(), w->notes.end(), "timer:okbtn") >= 2; }));
    // KillTimer returns true the first time and false once the timer is gone.
    EXPECT_TRUE(w->pm.KillTimer(ok, 5));
    EXPECT_FALSE(w->pm.KillTimer(ok, 5));
}

}  // namespace
