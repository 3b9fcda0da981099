// Every layout of the built skin archive, in each view its window shows: every
// visible control lies inside its parent (a row whose fixed widths pass its own
// width clips its last child), and each view is grabbed to a PNG file for a
// person to look at (kittest-<pid>-XXXXXX/skinviews/ in TMPDIR or /tmp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AllControls.h"
#include "TestSkin.h"
#include "duilib/UIlib.h"

using namespace DuiLib;
using kittest::Narrow;

namespace {

// One state of a window to check and grab: name goes into the trace and the file name, visibility
// is applied before texts, and tileChildren is only used when a tile is hosted.
struct View {
    std::string name;
    std::vector<std::pair<const wchar_t*, bool>> visibility;  // control name, visible
    std::vector<std::pair<const wchar_t*, const wchar_t*>> texts;
    // Children of the tile shown by index (the tile's children have no names).
    std::vector<int> tileChildren = {};
};

// A layout file with the views its window is shown in; each view gets a fresh window.
struct LayoutViews {
    const wchar_t* file;
    std::vector<View> views;
};

// Formats a control for a failure line, for example okbtn ButtonUI [10,200,90,230], writing
// (unnamed) for a control with no name.
std::string Describe(CControlUI* c) {
    std::ostringstream out;
    const RECT& rc = c->GetPos();
    out << (c->GetName().IsEmpty() ? std::string("(unnamed)") : Narrow(c->GetName())) << " " << Narrow(c->GetClass())
        << " [" << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << "]";
    return out.str();
}

// Edges are inclusive, so a child flush with its parent, or the very same rectangle, counts as
// inside.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Collects every visible control that is not inside its parent. Children of a
// container that scrolls may lie beyond it; they are not checked.
void CheckTree(CControlUI* control, std::vector<std::string>& faults) {
    // Only containers have children to check; GetInterface returns null for any other control,
    // which ends the recursion there.
    auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
    if (!container) return;
    // Returning here also skips every subtree below a scrolling container, not only its direct
    // children.
    if (container->GetVerticalScrollBar() || container->GetHorizontalScrollBar()) return;
    for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* child = container->GetItemAt(i);
        // A hidden child and everything under it is neither checked nor visited.
        if (!child->IsVisible()) continue;
        // Positions come from the last layout pass, so the caller must run UpdateLayout before
        // calling this.
        if (!Inside(child->GetPos(), control->GetPos()))
            faults.push_back(Describe(child) + " outside " + Describe(control));
        CheckTree(child, faults);
    }
}

class SkinViewsTest : public testing::Test {
protected:
    // Selects the built skin once for the whole suite, before any test builds a window.
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin()); }
    void TearDown() override { kittest::Pump(20); }

    // Builds the window, shows the view, checks and grabs it.
    void CheckView(const std::wstring& layout, const std::string& label, const View& view,
                   const wchar_t* tileLayout = nullptr) {
        // layout is either a file path or, for the tile, the inline XML of its host window; label
        // and view name tag every failure in this view.
        SCOPED_TRACE(label + " / " + view.name);
        AllControls callback;
        kittest::LayoutWindow window(layout, &callback);
        ASSERT_NE(window.Create(nullptr, L"skin", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
        // Waits until the window reports its layout built and has at least one note before any
        // control is touched.
        ASSERT_TRUE(kittest::WaitFor([&] { return window.built && !window.notes.empty(); }));
        if (tileLayout) {
            CDialogBuilder builder;
            // Built with the window's manager and then added to the host, which takes ownership,
            // so the tile goes away with the window.
            CControlUI* tile = builder.Create(tileLayout, nullptr, &callback, &window.pm);
            ASSERT_NE(tile, nullptr);
            auto* host = static_cast<CContainerUI*>(window.pm.FindControl(L"host"));
            ASSERT_NE(host, nullptr);
            host->Add(tile);
            auto* tileContainer = static_cast<CContainerUI*>(tile->GetInterface(L"Container"));
            ASSERT_NE(tileContainer, nullptr);
            // Tile children are addressed by index; the ASSERT stops an index past the end before
            // GetItemAt uses it.
            for (int index : view.tileChildren) {
                ASSERT_LT(index, tileContainer->GetCount());
                tileContainer->GetItemAt(index)->SetVisible(true);
            }
        }
        // Visibility goes before text, so a control shown here gets its text in the same pass; a
        // name missing from the layout ends this view.
        for (const auto& [name, visible] : view.visibility) {
            CControlUI* c = window.pm.FindControl(name);
            ASSERT_NE(c, nullptr) << Narrow(name);
            c->SetVisible(visible);
        }
        for (const auto& [name, text] : view.texts) {
            CControlUI* c = window.pm.FindControl(name);
            ASSERT_NE(c, nullptr) << Narrow(name);
            c->SetText(text);
        }
        // Positions are recomputed once after all changes, so the checks and the grab see the
        // final view.
        window.pm.UpdateLayout();
        kittest::Pump(20);

        CControlUI* root = window.pm.GetRoot();
        ASSERT_NE(root, nullptr);
        RECT client{};
        GetClientRect(window, &client);
        std::vector<std::string> faults;
        // The root is checked against the client area here, since CheckTree only compares children
        // with their parents.
        if (!Inside(root->GetPos(), client)) faults.push_back(Describe(root) + " outside the window");
        CheckTree(root, faults);
        // ADD_FAILURE is non-fatal, so every fault is listed and the view is still grabbed.
        for (const std::string& f : faults) ADD_FAILURE() << f;

        // Static, so all views of one run land in the same folder.
        static const std::string folder = kittest::MakeTempDir("skinviews");
        std::string file = label + "-" + view.name + ".png";
        // Layout paths carry separators: label MainWnd\CommonMsgBox.xml with view plain becomes
        // MainWnd_CommonMsgBox.xml-plain.png, a single file in the folder.
        for (char& ch : file)
            if (ch == '\\' || ch == '/') ch = '_';
        EXPECT_TRUE(PrintWindowToFile(window, CDuiString::FromUtf8(folder + file)));
        // Only this view's window is destroyed; the calling loop then builds a new one for the
        // next view.
        DestroyWindow(window);
    }
};

// Each view sets the visibility and texts its window would show in that state, then is checked and
// grabbed.
TEST_F(SkinViewsTest, EveryVisibleControlLiesInsideItsParentInEveryView) {
    const std::vector<LayoutViews> layouts = {
        {L"MainWnd\\CommonMsgBox.xml",
         {{"plain", {{L"checklayout", false}}, {{L"tipslabel", L"您确定退出当前账户吗？"}, {L"okbtn", L"确定"}}},
          {"with-check",
           {{L"checklayout", true}},
           {{L"tipslabel", L"游戏正在运行，确定要退出吗？"}, {L"checklabel", L"不再提示"}, {L"okbtn", L"确定"}}}}},
        {L"MainWnd\\about.xml", {{"about", {}, {{L"versionLab", L"版本 1.0.0.1"}}}}},
        {L"MainWnd\\TusiTip.xml", {{"tip", {}, {}}}},
        {L"MainWnd\\Menu.xml", {{"menu", {}, {}}}},
        {L"MainWnd\\MainWnd.xml",
         {{"not-logged-in", {}, {}},
          {"logged-in",
           {{L"unloginuserface", false}, {L"unloginname", false}, {L"loginuserfacebk", true}, {L"loginuserface", true},
            {L"loginuserlevel", true}, {L"loginname", true}},
           {{L"loginname", L"玩家一号"}, {L"loginuserlevel", L"12"}}},
          {"game-area",
           {{L"gamearealayout", true}, {L"downloadlayout", true}, {L"activation", true}, {L"recommendlayout", true}},
           {}}}},
        {L"LoginWnd\\login.xml",
         {{"login", {}, {}},
          {"login-alert", {{L"Labelalert", true}}, {{L"Labelalert", L"通行证或密码错误"}}},
          {"progress", {{L"VerloginBody", false}, {L"horicancel", true}}, {}},
          {"captcha",
           {{L"VerloginBody", false}, {L"VerloginToken", true}, {L"Labelerrortip", true}, {L"VertVerifycodeTip", true}},
           {{L"Labelerrortip", L"验证码错误"}}}}},
        {L"UpdateClient\\UpdateProgress.xml",
         {{"check", {}, {{L"checkversionnum", L"2.1.0.3204"}}},
          {"forced", {{L"checkupdate", false}, {L"forceupdate", true}}, {{L"forceversionnum", L"2.1.0.3204"}}},
          {"progress",
           {{L"checkupdate", false}, {L"progressupdate", true}},
           {{L"labelprogressnum", L"42%"}, {L"downloadSpeed", L"1.2MB/S"}, {L"downloadTotal", L"38.5MB"},
            {L"downloadedSize", L"16.2MB"}}},
          {"failed", {{L"checkupdate", false}, {L"progressupdate", true}, {L"update_error", true}}, {}}}},
        {L"UpdateClient\\CancelUpdate.xml", {{"cancel", {}, {}}}},
    };
    // Views run in turn; a failed ASSERT inside CheckView returns from CheckView only, so the next
    // view still runs.
    for (const LayoutViews& layout : layouts)
        for (const View& view : layout.views) CheckView(layout.file, Narrow(layout.file), view);
}

// The game tile is a part of the main window, not a window: it is checked in a
// window of its size, with each of its overlay panels shown in turn.
TEST_F(SkinViewsTest, GameTileInEachOfItsStates) {
    // Host window of exactly the tile's fixed size, 270 by 170, holding one empty vertical layout
    // named host to receive the tile.
    const wchar_t* host = L"<Window size=\"270,170\"><VerticalLayout name=\"host\"/></Window>";
    // Each view shows the tile child at one index, recent shows 9 and 10 together, and plain
    // leaves the tile as its layout builds it.
    const std::vector<View> views = {
        {"plain", {}, {}},          {"panel-4", {}, {}, {4}},      {"panel-5", {}, {}, {5}},
        {"panel-6", {}, {}, {6}},   {"button-7", {}, {}, {7}},     {"removed-8", {}, {}, {8}},
        {"recent", {}, {}, {9, 10}},
    };
    for (const View& view : views) CheckView(host, "GameContainer", view, L"MainWnd\\GameContainer.xml");
}

}  // namespace
