// Translucent kit windows on a plain X server (no compositing manager): the
// screen cannot blend their clear pixels, so the windows are cut to the pixels
// they paint, and what lies beneath shows through instead of black.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "KitFixture.h"
#include "TestSkin.h"
#include "duilib/UIlib.h"

using namespace DuiLib;
using kittest::LayoutWindow;
using kittest::WaitFor;
using kittest::Widget;

namespace {

// A 300 × 200 window: a clear margin of 30 around an opaque blue card.
const wchar_t* kCardLayout = LR"(<Window size="300,200">
  <VerticalLayout inset="30,30,30,30">
    <VerticalLayout bkcolor="#FF3060C0"/>
  </VerticalLayout>
</Window>)";
// Nothing painted at all.
const wchar_t* kClearLayout = LR"(<Window size="300,200"><VerticalLayout/></Window>)";

const QColor kBeneath(0, 200, 0);
const QColor kCard(0x30, 0x60, 0xC0);
const QPoint kAt(100, 100);  // where the windows under test lie on the screen

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

QColor ScreenPixel(QPoint global) {
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Runs the queued work a paint left behind (the shape is taken after the paint).
void SettleAfterPaint(LayoutWindow& w) {
    w.messages.clear();
    Widget(w)->update();
    ASSERT_TRUE(WaitFor([&] { return std::count(w.messages.begin(), w.messages.end(), WM_PAINT) > 0; }));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class X11WindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        kittest::UseTestSkin();
        OverrideTranslucency(-1);
        ASSERT_FALSE(CanShowTranslucency()) << "the X server runs a compositing manager";
        // An opaque window of a known colour beneath the windows under test.
        m_beneath = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        QPalette palette;
        palette.setColor(QPalette::Window, kBeneath);
        m_beneath->setPalette(palette);
        m_beneath->setAutoFillBackground(true);
        m_beneath->setGeometry(50, 50, 450, 350);
        m_beneath->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_beneath.get()));
    }
    void TearDown() override {
        OverrideTranslucency(-1);
        m_beneath.reset();
        kittest::Pump(20);
    }

    // A window of the layout at kAt, shown without taking the focus and painted.
    std::unique_ptr<LayoutWindow> Show(const wchar_t* layout, DWORD exStyle = WS_EX_LAYERED) {
        auto w = std::make_unique<LayoutWindow>(layout);
        EXPECT_NE(w->Create(nullptr, L"x11", WS_POPUP, exStyle, kAt.x(), kAt.y(), 0, 0), nullptr);
        ShowWindow(*w, SW_SHOWNOACTIVATE);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Widget(*w)));
        EXPECT_TRUE(WaitFor([&] { return std::count(w->messages.begin(), w->messages.end(), WM_PAINT) > 0; }));
        return w;
    }

    std::unique_ptr<QWidget> m_beneath;
};

TEST_F(X11WindowTest, TranslucentWindowIsCutToItsPaintedPixels) {
    auto w = Show(kCardLayout);
    QWidget* widget = Widget(*w);
    ASSERT_EQ(widget->size(), QSize(300, 200));
    ASSERT_TRUE(WaitFor([&] { return !widget->mask().isEmpty(); }));
    EXPECT_TRUE(widget->mask().contains(QPoint(150, 100)));
    EXPECT_TRUE(widget->mask().contains(QPoint(30, 30)));
    for (const QPoint margin : {QPoint(10, 10), QPoint(29, 100), QPoint(150, 185), QPoint(299, 199)})
        EXPECT_FALSE(widget->mask().contains(margin)) << margin.x() << "," << margin.y();

    // The screen shows the window beneath in the margin, the card in the middle.
    EXPECT_TRUE(WaitFor([&] { return Near(ScreenPixel(kAt + QPoint(10, 10)), kBeneath); }))
        << ScreenPixel(kAt + QPoint(10, 10)).name().toStdString();
    EXPECT_TRUE(Near(ScreenPixel(kAt + QPoint(285, 100)), kBeneath));
    EXPECT_TRUE(Near(ScreenPixel(kAt + QPoint(150, 100)), kCard));
    const QImage screen = kittest::GrabScreen(GRAB_DIR, "x11-translucent-card");
    EXPECT_TRUE(Near(screen.pixelColor(kAt + QPoint(5, 5)), kBeneath));
    DestroyWindow(*w);
}

TEST_F(X11WindowTest, CutBeforeItIsFirstMapped) {
    LayoutWindow w(kCardLayout);
    ASSERT_NE(w.Create(nullptr, L"x11", WS_POPUP, WS_EX_LAYERED, kAt.x(), kAt.y(), 0, 0), nullptr);
    EXPECT_TRUE(Widget(w)->mask().isEmpty());
    ShowWindow(w, SW_SHOWNOACTIVATE);
    // No event has run yet: the first map already carries the cut.
    EXPECT_TRUE(Widget(w)->mask().contains(QPoint(150, 100)));
    EXPECT_FALSE(Widget(w)->mask().contains(QPoint(10, 10)));
    DestroyWindow(w);
}

TEST_F(X11WindowTest, NothingPaintedShowsOnlyWhatLiesBeneath) {
    auto w = Show(kClearLayout);
    ASSERT_TRUE(WaitFor([&] { return !Widget(*w)->mask().isEmpty(); }));
    EXPECT_FALSE(Widget(*w)->mask().intersects(QRect(0, 0, 300, 200)));
    EXPECT_TRUE(WaitFor([&] { return Near(ScreenPixel(kAt + QPoint(150, 100)), kBeneath); }));
    DestroyWindow(*w);
}

TEST_F(X11WindowTest, NewLayeredPictureRecutsTheWindow) {
    auto w = Show(L"<Window size=\"200,100\"><VerticalLayout/></Window>");
    QWidget* widget = Widget(*w);
    // Opaque only on its left half, then only on its right half.
    for (const bool left : {true, false}) {
        CDibSection picture(200, 100);
        CRenderEngine::DrawColor(picture.GetDC(), left ? RECT{0, 0, 100, 100} : RECT{100, 0, 200, 100}, 0xFFC03030);
        ASSERT_TRUE(UpdateLayeredWindow(*w, nullptr, nullptr, picture));
        const QPoint shown = left ? QPoint(50, 50) : QPoint(150, 50);
        const QPoint clear = left ? QPoint(150, 50) : QPoint(50, 50);
        ASSERT_TRUE(WaitFor([&] { return widget->mask().contains(shown); })) << left;
        EXPECT_FALSE(widget->mask().contains(clear)) << left;
        EXPECT_TRUE(WaitFor([&] { return Near(ScreenPixel(kAt + clear), kBeneath); })) << left;
        EXPECT_TRUE(WaitFor([&] { return Near(ScreenPixel(kAt + shown), QColor(0xC0, 0x30, 0x30)); }))
            << left << " " << ScreenPixel(kAt + shown).name().toStdString();
    }
    DestroyWindow(*w);
}

TEST_F(X11WindowTest, RoundCornerRegionStaysCutInsideThePaintedPixels) {
    auto w = Show(kCardLayout);
    QWidget* widget = Widget(*w);
    HRGN rgn = CreateRoundRectRgn(30, 30, 270, 170, 40, 40);
    SetWindowRgn(*w, rgn, true);
    DeleteObject(rgn);
    // The card's corner pixel is painted but lies outside the rounded region.
    ASSERT_TRUE(WaitFor([&] { return !widget->mask().isEmpty() && !widget->mask().contains(QPoint(31, 31)); }));
    EXPECT_TRUE(widget->mask().contains(QPoint(150, 100)));
    EXPECT_TRUE(widget->mask().contains(QPoint(50, 100)));
    EXPECT_FALSE(widget->mask().contains(QPoint(10, 100)));
    EXPECT_TRUE(WaitFor([&] { return Near(ScreenPixel(kAt + QPoint(31, 31)), kBeneath); }));
    // A repaint (the picture's cut is taken again) keeps the region.
    SettleAfterPaint(*w);
    EXPECT_FALSE(widget->mask().contains(QPoint(31, 31)));
    EXPECT_TRUE(widget->mask().contains(QPoint(150, 100)));
    // Without the region only the painted pixels cut the window.
    SetWindowRgn(*w, nullptr, true);
    EXPECT_TRUE(WaitFor([&] { return widget->mask().contains(QPoint(31, 31)); }));
    EXPECT_FALSE(widget->mask().contains(QPoint(10, 10)));
    DestroyWindow(*w);
}

TEST_F(X11WindowTest, OnlyTranslucentWindowsWithoutACompositorAreCut) {
    OverrideTranslucency(1);
    auto layered = Show(kCardLayout);
    SettleAfterPaint(*layered);
    EXPECT_TRUE(Widget(*layered)->mask().isEmpty()) << "cut although a compositor blends it";
    // The compositor goes away, then comes back.
    OverrideTranslucency(0);
    SettleAfterPaint(*layered);
    EXPECT_TRUE(WaitFor([&] { return !Widget(*layered)->mask().isEmpty(); }));
    OverrideTranslucency(1);
    SettleAfterPaint(*layered);
    EXPECT_TRUE(WaitFor([&] { return Widget(*layered)->mask().isEmpty(); }));
    DestroyWindow(*layered);

    // An opaque window paints its own margin: never cut to its pixels.
    OverrideTranslucency(0);
    auto opaque = Show(kCardLayout, 0);
    SettleAfterPaint(*opaque);
    EXPECT_TRUE(Widget(*opaque)->mask().isEmpty());
    DestroyWindow(*opaque);
}

}  // namespace
