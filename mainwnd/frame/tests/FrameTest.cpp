// The window frame on the offscreen platform: a framed dialog with its shadow
// following moves and sizes, the rounded region, the caption hit test, the
// close pair lighting up, the builder callbacks and the hot container.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <QGuiApplication>
#include <xcb/xcb.h>

#include "TestSkin.h"
#include "duilib/UIlib.h"
#include "frame/BuilderCallbacks.h"
#include "frame/FramedDialog.h"
#include "frame/GameLayout.h"
#include "frame/HotButton.h"
#include "frame/HotContainer.h"
#include "frame/FrameRules.h"
#include "frame/ShadowWnd.h"

using namespace DuiLib;
using kittest::Narrow;
using kittest::WaitFor;
using kittest::Widget;

namespace {

// A 300×200 window whose outer layout keeps a 30-pixel inset on every side, so the dark body spans
// 30..270 × 30..170. The caption strip is the top 70 pixels, and the hover close button floats
// inside the disabled bkclose button.
const char* kDialogLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,70" roundcorner="4,4">
  <VerticalLayout name="outer" inset="30,30,30,30">
    <VerticalLayout bkcolor="#FF2B2F33">
      <HorizontalLayout height="40">
        <Label name="title" text="标题"/>
        <Text name="captiontext" text="t" width="20"/>
        <Option name="captionopt" width="20"/>
        <Control width="40"/>
      </HorizontalLayout>
      <Control name="body"/>
      <Button name="okbtn" height="30" text="OK"/>
    </VerticalLayout>
    <Button name="bkclose" float="true" pos="250,30,270,50" enabled="false"/>
    <HotBtn name="closebtn" float="true" pos="253,33,267,47"/>
  </VerticalLayout>
</Window>
)";

// A 400×300 window whose first row is a 270×170 hot container at the top-left, with a picture
// floated at 20,25,250,125 inside it, followed by a tile list.
const char* kTileLayout = R"(<Window size="400,300">
  <VerticalLayout>
    <HotContainer name="tile" height="170" width="270" inset="2,2,2,2">
      <Control name="pic" float="true" pos="20,25,250,125"/>
    </HotContainer>
    <GameLayout name="list"/>
  </VerticalLayout>
</Window>
)";

// Writes both layouts and two plain-colour images into frame.ui once per process, then points the
// paint manager's resources at that zip. The flag is set before the asserts, so later tests never
// write the zip again.
void UseFrameSkin() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::string dir = kittest::MakeTempDir("frame");
    ASSERT_TRUE(kittest::WriteZip(dir + "frame.ui",
                                  {{"MainWnd/TestDialog.xml", kDialogLayout},
                                   {"MainWnd/Tiles.xml", kTileLayout},
                                   {"MainWnd/bk_shadow.png", kittest::PngBytes(80, 80, QColor(0, 0, 0, 90))},
                                   {"MainWnd/bk_close.png", kittest::PngBytes(20, 20, QColor(200, 60, 60))}}));
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(dir));
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(L"frame.ui"));
}

// A framed dialog where each test can set the layout file and the caption hit-test mode, and which
// records every notification as type:name.
class TestDialog : public CFramedDialog {
public:
    explicit TestDialog(CDuiString layout = L"MainWnd\\TestDialog.xml") : m_layout(std::move(layout)) {}
    LPCTSTR GetWindowClassName() const override { return L"TestFramedDialog"; }
    void Notify(TNotifyUI& msg) override {
        notes.push_back(Narrow(msg.sType) + ":" + Narrow(msg.pSender ? msg.pSender->GetName() : CDuiString()));
        // The close button ends the dialog with 2 and the OK button with 1; the close-pair test
        // expects the 2.
        if (msg.sType == L"click" && msg.pSender == closeButton) Close(2);
        if (msg.sType == L"click" && msg.pSender->GetName() == L"okbtn") Close(1);
    }
    CaptionTest caption = CaptionTest::ButtonsOnly;
    CControlUI* closeButton = nullptr;
    std::vector<std::string> notes;

protected:
    CDuiString GetLayoutFile() const override { return m_layout; }
    CaptionTest GetCaptionTest() const override { return caption; }
    // BindClosePair on closebtn returns the control that Notify compares against, so closeButton
    // stays null until the layout is built.
    void OnLayoutBuilt() override { closeButton = BindClosePair(L"closebtn"); }

private:
    CDuiString m_layout;
};

RECT RectOf(HWND h) {
    RECT rc{};
    GetWindowRect(h, &rc);
    return rc;
}

// Compares all four edges, because the shadow must cover exactly the dialog's window rectangle.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class FrameTest : public testing::Test {
protected:
    void SetUp() override { UseFrameSkin(); }
    // Pumps pending messages after each test, so windows it closed finish going away before the
    // next test starts.
    void TearDown() override { kittest::Pump(30); }
};

TEST_F(FrameTest, ShadowIsMadeFirstAndFollowsMovesAndSizes) {
    TestDialog dialog;
    ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    CShadowWnd* shadow = dialog.GetShadow();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(GetClassName(*shadow), L"UIShadow");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(*shadow, GWL_EXSTYLE)), kShadowExStyle);
    // The layout's size reached the shadow with the dialog's first WM_SIZE.
    EXPECT_EQ(RectOf(*shadow).right - RectOf(*shadow).left, 300);
    dialog.CenterWindow();
    EXPECT_TRUE(Same(RectOf(*shadow), RectOf(dialog)));

    SetWindowPos(dialog, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Moving to 40,50 keeps the 300×200 size, so the shadow's rectangle is 40,50 to 340,250.
    EXPECT_TRUE(Same(RectOf(*shadow), (RECT{40, 50, 340, 250})));
    // A move carries the composed shadow without repainting it.
    ASSERT_TRUE(WaitFor([&] { return !shadow->IsDirty(); }));
    // Once the shadow is clean, a further move leaves it clean: a move without a size change sends
    // it no WM_SIZE, and only WM_SIZE marks it dirty.
    SetWindowPos(dialog, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(shadow->IsDirty());

    // A resize marks it and the 10 ms timer repaints it at the new size.
    SetWindowPos(dialog, nullptr, 0, 0, 360, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The dialog at 60,70 sized 360×260 gives 60,70 to 420,330, and the shadow's own WM_SIZE has
    // marked it dirty.
    EXPECT_TRUE(Same(RectOf(*shadow), (RECT{60, 70, 420, 330})));
    EXPECT_TRUE(shadow->IsDirty());
    ASSERT_TRUE(WaitFor([&] { return !shadow->IsDirty(); }));
    const std::string file = kittest::MakeTempDir("shadow") + "shadow.png";
    ASSERT_TRUE(PrintWindowToFile(*shadow, CDuiString::FromUtf8(file)));
    const QImage picture(QString::fromStdString(file));
    ASSERT_EQ(picture.size(), QSize(360, 260));
    // Opposite corners both at alpha 90, the alpha given to bk_shadow.png in UseFrameSkin, show
    // that the image reaches both ends of the new 360×260 size.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 90);
    EXPECT_EQ(qAlpha(picture.pixel(359, 259)), 90);
    DestroyWindow(dialog);
}

TEST_F(FrameTest, ShadowWithoutAnImageSettlesAfterAResize) {
    CShadowWnd* shadow = CreateShadowWindow(nullptr, L"", 10, 10, 100, 80);
    ASSERT_NE(shadow, nullptr);
    const HWND hwnd = *shadow;
    // With no image, RefreshShadow clears the dirty flag before it returns early, so the flag set
    // by this resize still clears on the next timer tick.
    SetWindowPos(hwnd, nullptr, 0, 0, 150, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(shadow->IsDirty());
    // One timer tick (10 ms) is enough; a waiter must not run into its limit.
    EXPECT_TRUE(WaitFor([&] { return !shadow->IsDirty(); }, 1000));
    DestroyWindow(hwnd);
}

// A screen without a compositor (a plain X server) shows a layered window's
// clear parts black: the dialog goes without its shadow there.
TEST_F(FrameTest, NoShadowWhereTheScreenCannotShowTranslucency) {
    // Set before the dialog is made, so CreateWithShadow skips the shadow. It is set to -1 again
    // once the checks are done, before the dialog is shown and moved.
    OverrideTranslucency(0);
    TestDialog dialog;
    ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    EXPECT_EQ(dialog.GetShadow(), nullptr);
    EXPECT_EQ(FindWindow(L"UIShadow", nullptr), nullptr);
    OverrideTranslucency(-1);
    dialog.CenterWindow();
    dialog.ShowWindow(true);
    // Moves to 40,50 and sizes to 320×220 in one call; the print that follows must have that size.
    SetWindowPos(dialog, nullptr, 40, 50, 320, 220, SWP_NOZORDER | SWP_NOACTIVATE);  // moves and sizes still work
    kittest::Pump(30);
    const std::string file = kittest::MakeTempDir("noshadow") + "dialog.png";
    ASSERT_TRUE(PrintWindowToFile(dialog, CDuiString::FromUtf8(file), true));
    const QImage picture(QString::fromStdString(file));
    ASSERT_EQ(picture.size(), QSize(320, 220));
    // Pixel 5,5 lies in the 30-pixel margin, and with no shadow beneath it the print shows it
    // fully transparent.
    EXPECT_EQ(qAlpha(picture.pixel(5, 5)), 0);           // the margin is not the window's
    EXPECT_EQ(picture.pixel(100, 120), 0xFF2B2F33u);     // the dialog itself
    EXPECT_EQ(SendMessage(dialog, WM_CLOSE, 0, 0), 0);
    DestroyWindow(dialog);
}

TEST_F(FrameTest, RegionLeavesTheShadowMarginOutside) {
    TestDialog dialog;
    ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    // Points in the margin and points right of the body's edge at 270 fall outside the region,
    // while points well inside the body fall within it.
    EXPECT_TRUE(IsPointOutsideRegion(dialog, POINT{10, 10}));
    EXPECT_TRUE(IsPointOutsideRegion(dialog, POINT{30, 100}));
    EXPECT_FALSE(IsPointOutsideRegion(dialog, POINT{40, 40}));
    EXPECT_FALSE(IsPointOutsideRegion(dialog, POINT{268, 168}));
    EXPECT_TRUE(IsPointOutsideRegion(dialog, POINT{271, 100}));
    // The picture of the dialog over its shadow.
    dialog.ShowWindow(true);
    // Waits for the shadow's first paint, so the print below includes it.
    ASSERT_TRUE(WaitFor([&] { return !dialog.GetShadow()->IsDirty(); }));
    const std::string file = kittest::MakeTempDir("framed") + "dialog.png";
    ASSERT_TRUE(PrintWindowToFile(dialog, CDuiString::FromUtf8(file), true));
    const QImage picture(QString::fromStdString(file));
    ASSERT_EQ(picture.size(), QSize(300, 200));
    // At 5,5 only the shadow shows, at bk_shadow.png's alpha of 90; 100,120 lies in the body,
    // filled with its bkcolor.
    EXPECT_EQ(qAlpha(picture.pixel(5, 5)), 90);        // shadow
    EXPECT_EQ(picture.pixel(100, 120), 0xFF2B2F33u);   // dialog background
    DestroyWindow(dialog);
}

TEST_F(FrameTest, CaptionStripDragsExceptOverButtonsAndOnRequestOptionsAndTexts) {
    TestDialog dialog;
    ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    dialog.GetPaintManager().UpdateLayout();
    const RECT rc = RectOf(dialog);
    // Takes points relative to the dialog's top-left and sends them as screen coordinates, which
    // WM_NCHITTEST expects.
    auto hit = [&](int x, int y) { return SendMessage(dialog, WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y)); };
    // Each point is tested in both modes. ButtonsOnly still drags over the Text at x 200 and the
    // Option at x 220, while ButtonsOptionsAndTexts makes both of them client. y 69 is the last
    // row of the 70-pixel caption and y 70 the first row below it. 260,40 is over the close button
    // in both modes.
    struct Case {
        int x, y;
        LRESULT buttonsOnly, threeClasses;
    };
    // title label 30..190, text 190..210, option 210..230, close button 253..267 × 33..47.
    for (const Case& c : {Case{100, 50, HTCAPTION, HTCAPTION}, Case{200, 50, HTCAPTION, HTCLIENT},
                          Case{220, 50, HTCAPTION, HTCLIENT}, Case{260, 40, HTCLIENT, HTCLIENT},
                          Case{100, 69, HTCAPTION, HTCAPTION}, Case{100, 70, HTCLIENT, HTCLIENT},
                          Case{100, 160, HTCLIENT, HTCLIENT}}) {
        dialog.caption = CaptionTest::ButtonsOnly;
        EXPECT_EQ(hit(c.x, c.y), c.buttonsOnly) << c.x << "," << c.y;
        dialog.caption = CaptionTest::ButtonsOptionsAndTexts;
        EXPECT_EQ(hit(c.x, c.y), c.threeClasses) << c.x << "," << c.y;
    }
    // Dragging by the title moves dialog and shadow together.
    dialog.caption = CaptionTest::ButtonsOnly;
    QWidget* w = Widget(dialog);
    // Pressing at 100,50 on the title and releasing at 120,90 drags by 20 across and 40 down,
    // which the checks then expect of the window's left and top.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(w, QPoint(120, 90));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(120, 90));
    EXPECT_EQ(RectOf(dialog).left, rc.left + 20);
    EXPECT_EQ(RectOf(dialog).top, rc.top + 40);
    // The shadow followed the drag to the same rectangle.
    EXPECT_TRUE(Same(RectOf(*dialog.GetShadow()), RectOf(dialog)));
    DestroyWindow(dialog);
}

TEST_F(FrameTest, ClosePairLightsUpUnderTheMouseAndTheCloseButtonEndsTheDialog) {
    TestDialog dialog;
    ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    const HWND shadow = *dialog.GetShadow();
    dialog.GetPaintManager().UpdateLayout();
    // bkclose is the disabled background button whose image the hover button sets; closeButton is
    // closebtn, bound in OnLayoutBuilt.
    auto* background = static_cast<CButtonUI*>(dialog.GetPaintManager().FindControl(L"bkclose"));
    ASSERT_NE(background, nullptr);
    ASSERT_NE(dialog.closeButton, nullptr);
    QWidget* w = Widget(dialog);
    kittest::MoveMouse(w, QPoint(260, 40));
    // Hovering closebtn at 260,40 gives its background the close image, and leaving to 150,140 in
    // the body clears it again.
    EXPECT_EQ(Narrow(background->GetNormalImage()), "file='MainWnd\\bk_close.png'");
    kittest::MoveMouse(w, QPoint(150, 140));
    EXPECT_TRUE(CDuiString(background->GetNormalImage()).IsEmpty());
    // A disabled hover button changes nothing.
    dialog.closeButton->SetEnabled(false);
    kittest::MoveMouse(w, QPoint(260, 40));
    EXPECT_TRUE(CDuiString(background->GetNormalImage()).IsEmpty());
    dialog.closeButton->SetEnabled(true);
    kittest::MoveMouse(w, QPoint(150, 140));

    // ShowModal runs its own message loop, so the click is scheduled beforehand to land on
    // closebtn 30 ms into that loop; Notify then closes the dialog with 2.
    QTimer::singleShot(30, [w] { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(260, 40)); });
    EXPECT_EQ(dialog.ShowModal(), 2u);
    // The shadow went with the dialog.
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(shadow); }));
}

TEST_F(FrameTest, FocusGivenToTheShadowComesBackToTheDialog) {
    TestDialog dialog;
    ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    dialog.ShowWindow(true, true);
    ASSERT_TRUE(WaitFor([&] { return GetFocus() == dialog.GetHWND(); }));
    // Focus put on the shadow must come back to the dialog. KeepsFocus does this by calling
    // SetFocus on the owner when the window gaining focus is the shadow.
    SetFocus(*dialog.GetShadow());
    kittest::Pump(100);
    EXPECT_TRUE(WaitFor([&] { return GetFocus() == dialog.GetHWND(); }));
    DestroyWindow(dialog);
}

// A layout file missing from the zip makes creation fail, and no window of the shadow's UIShadow
// class may remain once messages are pumped.
TEST_F(FrameTest, DialogWithoutItsLayoutIsNotCreatedAndLeavesNoShadow) {
    TestDialog dialog(L"MainWnd\\Missing.xml");
    EXPECT_EQ(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    EXPECT_EQ(dialog.GetShadow(), nullptr);
    kittest::Pump(30);
    EXPECT_EQ(FindWindow(L"UIShadow", nullptr), nullptr);
}

TEST_F(FrameTest, BuilderCallbacksMakeTheirTagsExactly) {
    CDialogBuilderCallbackEx main;
    struct Case {
        const wchar_t* tag;
        const char* iface;  // null: nothing is made
    };
    // Tags are matched exactly. Only these spellings make controls; lower-case, upper-case, a
    // plain Button and an empty tag all give null.
    for (const Case& c : {Case{L"GameLayout", "TileLayout"}, Case{L"HotBtn", "HotBtn"}, Case{L"HotContainer", "Container"},
                          Case{L"hotbtn", nullptr}, Case{L"HOTBTN", nullptr}, Case{L"Button", nullptr},
                          Case{L"gamelayout", nullptr}, Case{L"", nullptr}}) {
        std::unique_ptr<CControlUI> made(main.CreateControl(c.tag));
        if (!c.iface) {
            EXPECT_EQ(made, nullptr) << Narrow(c.tag);
            continue;
        }
        ASSERT_NE(made, nullptr) << Narrow(c.tag);
        EXPECT_NE(made->GetInterface(CDuiString::FromUtf8(c.iface)), nullptr) << Narrow(c.tag);
    }
    std::unique_ptr<CControlUI> tiles(main.CreateControl(L"GameLayout"));
    // A GameLayout made by the callback gets 270×170 items, the size of the hot container tile in
    // Tiles.xml.
    EXPECT_EQ(static_cast<CGameLayout*>(tiles.get())->GetItemSize().cx, 270);
    EXPECT_EQ(static_cast<CGameLayout*>(tiles.get())->GetItemSize().cy, 170);
    // The hover button is a button to the caption hit test.
    std::unique_ptr<CControlUI> hot(main.CreateControl(L"HotBtn"));
    // HotBtn reports the ButtonUI class, so the caption hit test treats it as a button and it
    // breaks the drag strip, as the case at 260,40 shows.
    EXPECT_STREQ(hot->GetClass(), L"ButtonUI");

    // The update callback makes only HotBtn; the other two tags give null.
    CDialogBuildCallbackUpdate update;
    std::unique_ptr<CControlUI> updateHot(update.CreateControl(L"HotBtn"));
    EXPECT_NE(updateHot, nullptr);
    EXPECT_EQ(update.CreateControl(L"GameLayout"), nullptr);
    EXPECT_EQ(update.CreateControl(L"HotContainer"), nullptr);
    // Binding to a control that is no hover button, or to nothing, is skipped.
    CButtonUI plain;
    // No expectation follows; both calls only have to return.
    BindHotBackground(&plain, &plain, kHotImageClose);
    BindHotBackground(&plain, nullptr, kHotImageClose);
}

TEST_F(FrameTest, HotContainerTellsItsCallbackWhenTheMouseEnters) {
    struct Recorder : IHotContainerCallBack {
        void OnHotEnter(CHotContainer* c) override { entered.push_back(c); }
        std::vector<CHotContainer*> entered;
    } recorder;
    kittest::LayoutWindow window(L"MainWnd\\Tiles.xml");
    CDialogBuilderCallbackEx callback;
    // Built with CDialogBuilderCallbackEx, so the HotContainer and GameLayout tags in Tiles.xml
    // become controls.
    kittest::LayoutWindow tiles(L"MainWnd\\Tiles.xml", &callback);
    ASSERT_NE(tiles.Create(nullptr, L"tiles", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    tiles.pm.UpdateLayout();
    auto* tile = static_cast<CHotContainer*>(tiles.pm.FindControl(L"tile"));
    ASSERT_NE(tile, nullptr);
    auto* list = static_cast<CGameLayout*>(tiles.pm.FindControl(L"list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemSize().cx, 270);
    QWidget* w = Widget(tiles);
    kittest::MoveMouse(w, QPoint(100, 150));  // the tile's own area: no callback yet
    EXPECT_TRUE(recorder.entered.empty());
    // The callback is set while the mouse is already inside the tile. The next enter must
    // therefore come from leaving to 300,250, beyond the tile's 270-pixel width, and coming back.
    tile->SetCallback(&recorder);
    kittest::MoveMouse(w, QPoint(300, 250));
    kittest::MoveMouse(w, QPoint(100, 150));  // into the tile
    ASSERT_FALSE(recorder.entered.empty());
    EXPECT_EQ(recorder.entered.front(), tile);
    recorder.entered.clear();
    kittest::MoveMouse(w, QPoint(100, 60));  // onto its picture: the enter passes up to the tile
    EXPECT_EQ(recorder.entered, (std::vector<CHotContainer*>{tile}));
    DestroyWindow(tiles);
}

// Run on a real X server (Xvfb, no compositing manager): the screen is asked,
// not assumed. Skipped on other platforms.
TEST(FrameOnX11, ShadowOnlyWhileACompositorOwnsTheScreen) {
    // Only the xcb platform has an X connection on which to claim the selection.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    UseFrameSkin();
    // The X server in use runs no compositing manager, so before the claim the screen reports no
    // translucency and the dialog gets no shadow.
    EXPECT_FALSE(CanShowTranslucency());
    {
        TestDialog dialog;
        ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
        EXPECT_EQ(dialog.GetShadow(), nullptr);
        DestroyWindow(dialog);
    }
    // Claim the compositor's selection, as a compositing manager does.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // A 1×1 input-only window on the root owns the selection; it is never mapped.
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // 13 is the length of the atom name. The reply is allocated by xcb and released with free at
    // the end.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
    xcb_flush(c);
    // With the selection owned, the same question now answers yes, and the next dialog gets its
    // shadow.
    EXPECT_TRUE(CanShowTranslucency());
    {
        TestDialog dialog;
        ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
        EXPECT_NE(dialog.GetShadow(), nullptr);
        DestroyWindow(dialog);
    }
    // Releasing the selection and destroying its owner leave the screen without a compositor,
    // which CanShowTranslucency must see again.
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, atom->atom, XCB_CURRENT_TIME);
    xcb_destroy_window(c, owner);
    xcb_flush(c);
    free(atom);
    EXPECT_FALSE(CanShowTranslucency());
    kittest::Pump(30);
}

// A dialog over a window of a known colour on a plain X server: its clear
// margin shows that colour, also when a shadow made while a compositor ran
// is left behind after the compositor went away.
TEST(FrameOnX11, DialogMarginShowsWhatLiesBeneath) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    UseFrameSkin();
    // A frameless green window at 50,50 sized 450×350 lies fully behind the dialog placed at
    // 100,100, so every dialog pixel has green beneath it.
    const QColor beneath(0, 200, 0);
    QWidget below(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QPalette palette;
    palette.setColor(QPalette::Window, beneath);
    below.setPalette(palette);
    below.setAutoFillBackground(true);
    below.setGeometry(50, 50, 450, 350);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    // Reads one screen pixel by grabbing a 1×1 area of window 0, which stands for the whole
    // screen.
    auto pixel = [](QPoint at) {
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    // Colours count as equal when each channel differs by less than 8.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
    };

    // Forces a shadow to be made, then drops the override, so a screen without a compositor ends
    // up showing a shadow made while one was assumed.
    OverrideTranslucency(1);
    TestDialog dialog;
    ASSERT_NE(dialog.CreateWithShadow(nullptr, L"dialog"), nullptr);
    CShadowWnd* shadow = dialog.GetShadow();
    ASSERT_NE(shadow, nullptr);
    OverrideTranslucency(-1);
    SetWindowPos(dialog, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(dialog, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget(dialog)));
    InvalidateRect(*shadow, nullptr, false);  // the shadow's next paint

    // 10,10 into the dialog lies inside its 30-pixel margin; 290,100 lies in the right margin past
    // 270, and 150,100 in the dark body.
    const QPoint margin(100 + 10, 100 + 10);
    EXPECT_TRUE(WaitFor([&] { return near(pixel(margin), beneath); })) << pixel(margin).name().toStdString();
    EXPECT_TRUE(near(pixel(QPoint(100 + 290, 100 + 100)), beneath));
    EXPECT_TRUE(near(pixel(QPoint(100 + 150, 100 + 100)), QColor(0x2B, 0x2F, 0x33)));
    const QImage screen = kittest::GrabScreen(GRAB_DIR, "x11-dialog-over-green");
    EXPECT_TRUE(near(screen.pixelColor(margin), beneath));
    DestroyWindow(dialog);
    kittest::Pump(30);
}

}  // namespace
