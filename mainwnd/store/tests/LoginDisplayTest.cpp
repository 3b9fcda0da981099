// The frame's user area through login, level, avatar, network loss and logout,
// on a window built from a layout with the frame's control names.
#include "TestSkin.h"
#include "store/LoginDisplay.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using kittest::Narrow;

namespace {

// Six controls under the names LoginDisplay looks up. The two logged-out buttons start visible and
// the four logged-in controls start hidden, so each call's effect shows as a change of visibility.
constexpr const wchar_t* kLayout =
    L"<Window size=\"400,80\"><HorizontalLayout>"
    L"<Button name=\"unloginuserface\" width=\"40\"/><Button name=\"unloginname\" width=\"60\" text=\"登录\"/>"
    L"<Button name=\"loginuserfacebk\" width=\"40\" visible=\"false\"/>"
    L"<Button name=\"loginuserface\" width=\"40\" visible=\"false\"/>"
    L"<Label name=\"loginuserlevel\" width=\"50\" visible=\"false\"/>"
    L"<Button name=\"loginname\" width=\"120\" visible=\"false\"/>"
    L"</HorizontalLayout></Window>";

class LoginDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<kittest::LayoutWindow>(kLayout);
        // A null handle fails SetUp here, so no test body runs against a window that was never
        // made.
        ASSERT_NE(window->Create(nullptr, L"frame", 0x96C80000, 0, 0, 0, 400, 80), nullptr);
    }
    void TearDown() override {
        // A failed Create leaves no handle, so DestroyWindow runs only on a window that was made.
        if (window->GetHWND()) DestroyWindow(*window);
        kittest::Pump(10);
    }
    // The three helpers dereference FindControl's result unchecked, so each name passed to them
    // must be one of kLayout's controls.
    bool Visible(const wchar_t* name) { return window->pm.FindControl(name)->IsVisible(); }
    bool Enabled(const wchar_t* name) { return window->pm.FindControl(name)->IsEnabled(); }
    std::string Text(const wchar_t* name) { return Narrow(window->pm.FindControl(name)->GetText()); }
    std::unique_ptr<kittest::LayoutWindow> window;
};

TEST_F(LoginDisplayTest, LoginLevelFaceNetworkLossAndLogout) {
    CPaintManagerUI& pm = window->pm;
    LoginDisplay::ShowLoginUser(pm, L"玩家一号");
    for (const wchar_t* name : {L"loginuserfacebk", L"loginuserface", L"loginuserlevel", L"loginname"})
        EXPECT_TRUE(Visible(name)) << Narrow(name);
    EXPECT_FALSE(Visible(L"unloginuserface"));
    EXPECT_FALSE(Visible(L"unloginname"));
    EXPECT_EQ(Text(L"loginname"), "玩家一号");
    EXPECT_EQ(Narrow(pm.FindControl(L"loginname")->GetToolTip()), "玩家一号");

    LoginDisplay::SetUserLevel(pm, 12);
    EXPECT_EQ(Text(L"loginuserlevel"), "LV 12");
    // The picture's path is one file of an image description whatever it holds.
    const struct {
        const char* path;
        const char* image;
    } faces[] = {{"/tmp/face.png", "file='/tmp/face.png'"},
                 {"/tmp/O'Brien \"Q\"/face=1.png", "file='/tmp/O&apos;Brien &quot;Q&quot;/face=1.png'"}};
    for (const auto& f : faces) {
        LoginDisplay::SetUserFace(pm, CDuiString::FromUtf8(f.path).GetData());
        EXPECT_EQ(Narrow(static_cast<CButtonUI*>(pm.FindControl(L"loginuserfacebk"))->GetNormalImage()), f.image);
    }

    // Disabling is checked on the face and name controls while the user is still logged in.
    LoginDisplay::DisableUserArea(pm);
    EXPECT_FALSE(Enabled(L"loginuserface"));
    EXPECT_FALSE(Enabled(L"loginname"));
    // The next login enables them again.
    LoginDisplay::ShowLoginUser(pm, L"p2");
    EXPECT_TRUE(Enabled(L"loginuserface"));
    EXPECT_TRUE(Enabled(L"loginname"));

    // Logging out must clear the name, level and tooltip as well as hide them, so a later login
    // never shows the previous user's values.
    LoginDisplay::ShowLoggedOut(pm);
    EXPECT_TRUE(Visible(L"unloginuserface"));
    EXPECT_TRUE(Visible(L"unloginname"));
    for (const wchar_t* name : {L"loginuserfacebk", L"loginuserface", L"loginuserlevel", L"loginname"})
        EXPECT_FALSE(Visible(name)) << Narrow(name);
    EXPECT_EQ(Text(L"loginname"), "");
    EXPECT_EQ(Text(L"loginuserlevel"), "");
    EXPECT_EQ(Narrow(pm.FindControl(L"loginname")->GetToolTip()), "");
}

}  // namespace
