// The custom vertical layout in a live window: the scroll message before each
// move, the range following content that grows and shrinks, and the builder
// callbacks of the login and settings plug-ins.
#include <gtest/gtest.h>

#include "TestSkin.h"
#include "logincontrols/LoginControls.h"

using namespace DuiLib;
using kittest::LayoutWindow;
using kittest::WaitFor;

namespace {

// Three 60-pixel controls give 180 pixels of content in a window 100 pixels high, so the tests
// expect a scroll range of 80, the difference.
const wchar_t* kLayout = L"<Window size='200,100'><VerticalLayout>"
                         L"<CustomVerticalLayout name='pane' vscrollbar='true'>"
                         L"<Control name='a' height='60'/><Control name='b' height='60'/><Control name='c' height='60'/>"
                         L"</CustomVerticalLayout></VerticalLayout></Window>";

// One scroll message as the hook saw it. contentTopAtMessage is control "a"'s top when the message
// arrived, which shows whether the content had already moved.
struct ScrollSeen {
    WPARAM position;
    LONG contentTopAtMessage;
};

class CustomLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<LayoutWindow>(kLayout, &callback);
        // Every scroll message must carry lParam 0. Each one is recorded with the content's top at
        // that moment.
        window->hook = [this](UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
            if (uMsg == WM_CUSTOMLAYOUT_SCROLL) {
                EXPECT_EQ(lParam, 0);
                seen.push_back(ScrollSeen{wParam, window->pm.FindControl(L"a")->GetPos().top});
                handled = true;
            }
            return 0;
        };
        ASSERT_NE(window->Create(nullptr, L"pane", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
        // The pane is laid out once here, so its scroll bar and range are set before any test
        // reads them.
        window->pm.UpdateLayout();
        pane = static_cast<CCustomVerticalLayoutUI*>(window->pm.FindControl(L"pane"));
        ASSERT_NE(pane, nullptr);
    }
    void TearDown() override {
        window.reset();
        kittest::Pump(20);
    }

    // It is declared before window, so it is destroyed after the window that was built with its
    // address.
    CDialogBuildCallbackEx callback;
    std::unique_ptr<LayoutWindow> window;
    CCustomVerticalLayoutUI* pane = nullptr;
    std::vector<ScrollSeen> seen;
};

TEST_F(CustomLayoutTest, EveryScrollTellsTheWindowBeforeTheContentMoves) {
    CScrollBarUI* bar = pane->GetVerticalScrollBar();
    ASSERT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->GetScrollRange(), 80);
    // Two moves, each announced before it happens. The second message sees top -30, which is where
    // the first move left the content, not yet -50.
    pane->SetScrollPos(SIZE{0, 30});
    pane->SetScrollPos(SIZE{0, 50});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].position, 30u);
    EXPECT_EQ(seen[0].contentTopAtMessage, 0);   // not moved yet
    EXPECT_EQ(seen[1].position, 50u);
    EXPECT_EQ(seen[1].contentTopAtMessage, -30);
    EXPECT_EQ(window->pm.FindControl(L"a")->GetPos().top, -50);
    // The wheel goes the same way.
    seen.clear();
    // The wheel path goes through SetScrollPos too: from 50 it reports 50 minus the bar's line
    // size.
    pane->LineUp();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].position, static_cast<WPARAM>(50 - bar->GetLineSize()));
}

TEST_F(CustomLayoutTest, GrowingContentExtendsTheRangeAndShrinkingHidesTheBar) {
    CScrollBarUI* bar = pane->GetVerticalScrollBar();
    // With a 100-pixel control added, the content is 280 pixels, so the range becomes 280 - 100 =
    // 180 and position 40 still fits.
    pane->SetScrollPos(SIZE{0, 40});
    auto* extra = new CControlUI;
    extra->SetFixedHeight(100);
    pane->Add(extra);
    window->pm.UpdateLayout();
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->GetScrollRange(), 180);
    EXPECT_EQ(bar->GetScrollPos(), 40);  // kept while the content grows

    // Shrinking within the bar's range keeps it; shrinking to fit hides it and resets the position.
    pane->Remove(extra);
    // With extra removed and c hidden, the content is 120 pixels and the range 20. Position 40 is
    // then clamped to 20.
    window->pm.FindControl(L"c")->SetVisible(false);
    window->pm.UpdateLayout();
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->GetScrollRange(), 20);
    EXPECT_EQ(bar->GetScrollPos(), 20);
    // With only "a" left, 60 pixels fit in 100. The bar hides, the range and position fall to 0,
    // and the content returns to the top.
    window->pm.FindControl(L"b")->SetVisible(false);
    window->pm.UpdateLayout();
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(bar->GetScrollPos(), 0);
    EXPECT_EQ(bar->GetScrollRange(), 0);
    EXPECT_EQ(window->pm.FindControl(L"a")->GetPos().top, 0);
}

TEST(LoginCallbacksTest, MakeTheirTwoTagsExactly) {
    CDialogBuildCallbackEx login;
    CDialogBuildCallbackSetting setting;
    // Both callbacks must behave the same for every tag.
    for (IDialogBuilderCallback* cb : {static_cast<IDialogBuilderCallback*>(&login), static_cast<IDialogBuilderCallback*>(&setting)}) {
        std::unique_ptr<CControlUI> layout(cb->CreateControl(L"CustomVerticalLayout"));
        ASSERT_NE(layout, nullptr);
        // The custom layout reports the base vertical layout's class name.
        EXPECT_STREQ(layout->GetClass(), L"VerticalLayoutUI");
        std::unique_ptr<CControlUI> hot(cb->CreateControl(L"HotBtn"));
        ASSERT_NE(hot, nullptr);
        EXPECT_NE(hot->GetInterface(L"HotBtn"), nullptr);
        // Lower-case spellings and other controls' tags all give null, because matching is exact.
        for (const wchar_t* other : {L"hotbtn", L"customverticallayout", L"GameLayout", L"HotContainer", L"Button"})
            EXPECT_EQ(cb->CreateControl(other), nullptr);
    }
}

}  // namespace
