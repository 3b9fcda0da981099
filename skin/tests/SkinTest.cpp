// The built skin archive: every layout builds with the controls its window
// looks up, every picture the windows name is there at the size they cut it
// at, and a framed dialog built from the skin renders over its shadow.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "AllControls.h"
#include "TestSkin.h"
#include "duilib/UIlib.h"
#include "frame/BuilderCallbacks.h"
#include "frame/FramedDialog.h"
#include "frame/ShadowWnd.h"
#include "logincontrols/LoginControls.h"

using namespace DuiLib;
using kittest::Narrow;

namespace {

// Runs kittest::UseBuiltSkin at most once per test process; the flag is set before the call, so
// every later SetUp returns at once whatever the first call did.
void UseInstalledSkin() {
    static bool done = false;
    if (done) return;
    done = true;
    kittest::UseBuiltSkin();
}

// Fixture shared by every test below: each test starts with the built skin selected and ends with
// a call to kittest::Pump(20).
class SkinTest : public testing::Test {
protected:
    void SetUp() override { UseInstalledSkin(); }
    void TearDown() override { kittest::Pump(20); }
};

// One layout to build: file is its path in the skin, width and height are the size the paint
// manager must report once the tree is attached, and controls pairs each name the window looks up
// with the class name its control must report.
struct LayoutCase {
    const wchar_t* file;
    int width, height;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> controls;  // name, class
};

// Each layout gets a fresh callback, paint manager and builder, so no control or name from one
// layout can be found while checking the next.
TEST_F(SkinTest, EveryLayoutBuildsWithTheControlsItsWindowFinds) {
    const std::vector<LayoutCase> cases = {
        {L"MainWnd\\CommonMsgBox.xml", 480, 260,
         {{L"bkclose", L"ButtonUI"}, {L"closebtn", L"ButtonUI"}, {L"statusbtn", L"ButtonUI"}, {L"tipslabel", L"LabelUI"},
          {L"checklayout", L"HorizontalLayoutUI"}, {L"checkbox", L"CheckBoxUI"}, {L"checklabel", L"LabelUI"},
          {L"okbtn", L"ButtonUI"}, {L"canclebtn", L"ButtonUI"}}},
        {L"MainWnd\\about.xml", 510, 360, {{L"bkclose", L"ButtonUI"}, {L"closebtn", L"ButtonUI"}, {L"versionLab", L"LabelUI"}}},
        {L"MainWnd\\TusiTip.xml", 136, 84, {{L"VerMain", L"VerticalLayoutUI"}, {L"tiptitle", L"VerticalLayoutUI"}}},
        {L"MainWnd\\Menu.xml", 168, 150, {{L"menu", L"ListUI"}}},
        {L"MainWnd\\MainWnd.xml", 1100, 700,
         {{L"unloginuserface", L"ButtonUI"}, {L"unloginname", L"ButtonUI"}, {L"loginuserfacebk", L"ButtonUI"},
          {L"loginuserface", L"ButtonUI"}, {L"loginuserlevel", L"ButtonUI"}, {L"loginname", L"ButtonUI"},
          {L"browsermenu", L"ButtonUI"}, {L"userselect", L"HorizontalLayoutUI"}, {L"shopopt", L"OptionUI"},
          {L"mygameopt", L"OptionUI"}, {L"bkopt", L"ButtonUI"}, {L"bkmin", L"ButtonUI"}, {L"bkmax", L"ButtonUI"},
          {L"bkclose", L"ButtonUI"}, {L"optbtn", L"ButtonUI"}, {L"minbtn", L"ButtonUI"}, {L"maxbtn", L"ButtonUI"},
          {L"closebtn", L"ButtonUI"}, {L"gamearealayout", L"VerticalLayoutUI"}, {L"recentplayopt", L"OptionUI"},
          {L"purchaseopt", L"OptionUI"}, {L"localopt", L"OptionUI"}, {L"addlocalgame", L"ButtonUI"},
          {L"activation", L"ButtonUI"}, {L"downloadlayout", L"HorizontalLayoutUI"}, {L"allstartbtn", L"ButtonUI"},
          {L"allstopbtn", L"ButtonUI"}, {L"allgameopt", L"OptionUI"}, {L"downloadgameopt", L"OptionUI"},
          {L"gamelayout", L"VerticalLayoutUI"}, {L"recommendlayout", L"VerticalLayoutUI"},
          {L"recommendgamefirse", L"VerticalLayoutUI"}, {L"recommendgamesecond", L"VerticalLayoutUI"},
          {L"recommendgamethird", L"VerticalLayoutUI"}, {L"recommendfirstbtn", L"ButtonUI"},
          {L"recommendsecondbtn", L"ButtonUI"}, {L"recommendthirdbtn", L"ButtonUI"}, {L"recommendmorebtn", L"ButtonUI"},
          {L"addlocalgametoo", L"ButtonUI"}, {L"purchasegamelab", L"LabelUI"}, {L"localgamelab", L"LabelUI"},
          {L"recentlypglist", L"TileLayoutUI"}, {L"recentlylglist", L"TileLayoutUI"},
          {L"purchasegamelist", L"TileLayoutUI"}, {L"localgamelist", L"TileLayoutUI"}}},
        {L"LoginWnd\\login.xml", 410, 560,
         {{L"Editusername", L"EditUI"}, {L"Editpassword", L"EditUI"}, {L"Labelusername", L"LabelUI"},
          {L"Labelemailsuffix", L"LabelUI"}, {L"Labelpassword", L"LabelUI"}, {L"CheckIsSavePwd", L"CheckBoxUI"},
          {L"CheckIsRenaimLogin", L"CheckBoxUI"}, {L"Btnlogin", L"ButtonUI"}, {L"forgetpwd", L"ButtonUI"},
          {L"Labelalert", L"LabelUI"}, {L"VerloginBody", L"VerticalLayoutUI"}, {L"VertReg", L"VerticalLayoutUI"},
          {L"Btnregister", L"ButtonUI"}, {L"horicancel", L"HorizontalLayoutUI"}, {L"loginprogress", L"GifAnimUI"},
          {L"logingprogress", L"ButtonUI"}, {L"Btncancel", L"ButtonUI"}, {L"VerloginToken", L"VerticalLayoutUI"},
          {L"btntextcolor", L"ButtonUI"}, {L"Editverifycode", L"EditUI"}, {L"Labelverifycodepic", L"LabelUI"},
          {L"changepic", L"ButtonUI"}, {L"Labelerrortip", L"LabelUI"}, {L"btnok", L"ButtonUI"},
          {L"VertVerifycodeTip", L"VerticalLayoutUI"}, {L"bkclose", L"ButtonUI"}, {L"Btnclose", L"ButtonUI"},
          {L"Labelloginpic", L"ControlUI"}, {L"LabelSavepwd", L"LabelUI"}, {L"Labelregtiptitle", L"LabelUI"},
          {L"Labelregtipbody", L"LabelUI"}, {L"VertLogin", L"VerticalLayoutUI"}, {L"Labelvertion", L"LabelUI"},
          {L"horverify", L"HorizontalLayoutUI"}}},
        {L"UpdateClient\\UpdateProgress.xml", 510, 360,
         {{L"progressupdate", L"VerticalLayoutUI"}, {L"progressbkclose", L"ButtonUI"}, {L"closebtn", L"ButtonUI"},
          {L"labelprogressnum", L"LabelUI"}, {L"labelprogressbk", L"ControlUI"}, {L"labelprogress", L"ProgressUI"},
          {L"labelprogressflag", L"ControlUI"}, {L"downloadSpeed", L"LabelUI"}, {L"downloadTotal", L"LabelUI"},
          {L"downloadedSize", L"LabelUI"}, {L"update_error", L"LabelUI"}, {L"Btncancel", L"ButtonUI"},
          {L"forceupdate", L"VerticalLayoutUI"}, {L"forcetipbkclose", L"ButtonUI"}, {L"btnclose", L"ButtonUI"},
          {L"forceupdatetip", L"TextUI"}, {L"forceversionnum", L"LabelUI"}, {L"experibtn", L"ButtonUI"},
          {L"ignorebtn", L"ButtonUI"}, {L"checkupdate", L"VerticalLayoutUI"}, {L"checkbkclose", L"ButtonUI"},
          {L"checkclosebtn", L"ButtonUI"}, {L"checkversionnum", L"LabelUI"}, {L"updatetext", L"VerticalLayoutUI"},
          {L"LabelUpdatetext", L"RichEditUI"}, {L"checkatonce", L"ButtonUI"}, {L"checkignorebtn", L"ButtonUI"}}},
        {L"UpdateClient\\CancelUpdate.xml", 460, 240,
         {{L"bkclose", L"ButtonUI"}, {L"btnclose", L"ButtonUI"}, {L"Btncontinue", L"ButtonUI"}, {L"Btncancel", L"ButtonUI"}}},
    };
    for (const LayoutCase& c : cases) {
        // Tags every failure below with the layout's path, since one test body walks all eight
        // layouts.
        SCOPED_TRACE(Narrow(c.file));
        // AllControls asks the main window's callback first and the login one second, so a layout
        // may use custom tags from either.
        AllControls callback;
        CPaintManagerUI pm;
        CDialogBuilder builder;
        // Passing the paint manager lets the builder hand the Window element's attributes, such as
        // its size, to the manager; those are checked below.
        CControlUI* root = builder.Create(c.file, nullptr, &callback, &pm);
        // An ASSERT ends the whole test body, so a layout that fails to build also stops every
        // layout after it; the builder's own message is printed with the failure.
        ASSERT_NE(root, nullptr) << Narrow(builder.GetLastErrorMessage());
        // Attaching registers the tree's names with the manager; FindControl below only searches a
        // tree the manager holds.
        pm.AttachDialog(root);
        // Compares with the size in the layout's Window element: for CommonMsgBox.xml, 480 by 260,
        // the same size the screenshot test below expects of its grab.
        EXPECT_EQ(pm.GetInitSize().cx, c.width);
        EXPECT_EQ(pm.GetInitSize().cy, c.height);
        for (const auto& [name, cls] : c.controls) {
            CControlUI* control = pm.FindControl(name);
            // Names must match exactly: a control renamed in the XML fails here under the name the
            // window uses, even if its class is unchanged.
            ASSERT_NE(control, nullptr) << Narrow(name);
            // GetClass returns the control's class name, so a Button tag must come out as
            // ButtonUI; a custom tag must map onto the class listed.
            EXPECT_STREQ(control->GetClass(), cls) << Narrow(name);
        }
    }
}

// The tile is built from its own layout without a paint manager, so nothing else owns the root and
// the unique_ptr deletes it at the end.
TEST_F(SkinTest, GameTileHasItsElevenChildrenByIndex) {
    AllControls callback;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> tile(builder.Create(L"MainWnd\\GameContainer.xml", nullptr, &callback));
    ASSERT_NE(tile, nullptr);
    // A control answers GetInterface with itself when it is of the kind asked, so this requires
    // the tile's root not to be a HotBtn control.
    EXPECT_NE(tile->GetInterface(L"HotBtn"), tile.get());
    // The children are reached through the root's container interface; a null result means the
    // root is not a container.
    auto* container = static_cast<CContainerUI*>(tile->GetInterface(L"Container"));
    ASSERT_NE(container, nullptr);
    // 270 by 170 is also the size of the host window SkinViewsTest builds around the tile.
    EXPECT_EQ(tile->GetFixedWidth(), 270);
    EXPECT_EQ(tile->GetFixedHeight(), 170);
    // The children have no names, so they are checked by position: an element inserted or moved in
    // the XML shifts every index after it.
    const wchar_t* classes[] = {L"ControlUI", L"ControlUI", L"LabelUI", L"ButtonUI", L"HorizontalLayoutUI",
                                L"HorizontalLayoutUI", L"HorizontalLayoutUI", L"ButtonUI", L"HorizontalLayoutUI",
                                L"ButtonUI", L"LabelUI"};
    // Asserting the count first keeps every GetItemAt in the loop below inside the list.
    ASSERT_EQ(container->GetCount(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(container->GetItemAt(i)->GetClass(), classes[i]) << i;
    // The removed-game panel's undo button is its third child; the download panel's button its third.
    EXPECT_STREQ(static_cast<CContainerUI*>(container->GetItemAt(8))->GetItemAt(2)->GetClass(), L"ButtonUI");
    // Like item 8 above, item 5 is cast to a container because the class list makes it a
    // horizontal layout; its third child must again be a button.
    EXPECT_STREQ(static_cast<CContainerUI*>(container->GetItemAt(5))->GetItemAt(2)->GetClass(), L"ButtonUI");
    // Item 4, also a horizontal layout, must instead lead with its button.
    EXPECT_STREQ(static_cast<CContainerUI*>(container->GetItemAt(4))->GetItemAt(0)->GetClass(), L"ButtonUI");
}

// Each picture must decode and be at least as large as the largest part a window cuts from it; 1
// by 1 only asks that it decodes. For example, btn_menuitem.png is drawn as eleven 16-row cells,
// 176 rows, above the 144 asked here. The names mix both path separators, and each must resolve.
TEST_F(SkinTest, PicturesAreThereAtTheSizesTheyAreCutAt) {
    struct Picture {
        const wchar_t* name;
        int minWidth, minHeight;
    };
    for (const Picture& p : {Picture{L"MainWnd\\bk_shadow.png", 72, 72}, Picture{L"MainWnd\\bk_menu.png", 30, 30},
                             Picture{L"MainWnd\\bk_close.png", 102, 76}, Picture{L"MainWnd\\bk_opt.png", 1, 1},
                             Picture{L"MainWnd\\btn_boxstates.png", 30, 120}, Picture{L"MainWnd\\btn_menuitem.png", 16, 144},
                             Picture{L"MainWnd\\bk_menucut.png", 1, 1}, Picture{L"MainWnd\\bk_msgbox.png", 1, 1},
                             Picture{L"MainWnd\\bk_userselect.png", 379, 160}, Picture{L"MainWnd\\gamepic_bk.png", 1, 1},
                             Picture{L"MainWnd\\default_lgpic.png", 32, 32}, Picture{L"MainWnd\\download_btn.png", 134, 224},
                             Picture{L"MainWnd\\install_btn.png", 134, 168}, Picture{L"MainWnd\\startup_btn.png", 134, 168},
                             Picture{L"MainWnd\\downopt_btn.png", 45, 120}, Picture{L"MainWnd\\gameitem_bk.png", 240, 550},
                             Picture{L"MainWnd\\gameitemdel_bk.png", 240, 110}, Picture{L"MainWnd\\select_btn.png", 68, 87},
                             Picture{L"MainWnd\\recently_btn.png", 12, 12}, Picture{L"MainWnd\\progressbk_bg.png", 200, 3},
                             Picture{L"MainWnd\\progressstart_bg.png", 200, 3}, Picture{L"MainWnd\\progressstop_bg.png", 200, 3},
                             Picture{L"MainWnd\\btn_userface.png", 1, 1}, Picture{L"MainWnd/gengxin.png", 1, 1},
                             Picture{L"MainWnd/untransparent.png", 480, 330}, Picture{L"MainWnd/btn_close.png", 42, 14},
                             Picture{L"MainWnd/editmygame.png", 58, 120}, Picture{L"MainWnd\\CDKEY_Edit.png", 1, 1},
                             Picture{L"MainWnd\\btncopy.png", 1, 1}, Picture{L"MainWnd\\bk.png", 1, 1},
                             Picture{L"UpdateClient/cancelbk.png", 460, 240}, Picture{L"UpdateClient/progressflag.png", 28, 39},
                             Picture{L"UpdateClient/updateprogress.png", 400, 3}, Picture{L"UpdateClient/updateprogressbk.png", 400, 5},
                             Picture{L"SettingWnd/btn_close.png", 42, 14}, Picture{L"SettingWnd/btnnavigate.png", 1, 1},
                             Picture{L"SettingWnd\\scrollbasebk.png", 1, 1}, Picture{L"SettingWnd\\scrollhover.png", 1, 1},
                             Picture{L"SettingWnd\\scrollnormal.png", 1, 1}, Picture{L"SettingWnd\\scrollpushed.png", 1, 1},
                             Picture{L"res/progress.png", 408, 34}, Picture{L"res/verifyedit.png", 145, 126},
                             Picture{L"res\\newscrollbar.png", 27, 50}, Picture{L"res\\newscrollbutton.png", 27, 9},
                             Picture{L"res/ybq.gif", 1, 1}}) {
        std::vector<unsigned char> bytes;
        // The picture must be found in the selected skin and read whole into bytes.
        ASSERT_TRUE(CPaintManagerUI::ReadResourceFile(p.name, bytes)) << Narrow(p.name);
        // fromData detects the format from the bytes, so PNG files and the GIF pass through the
        // same check.
        const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
        // A null image means the bytes are in no format Qt can read.
        ASSERT_FALSE(image.isNull()) << Narrow(p.name);
        EXPECT_GE(image.width(), p.minWidth) << Narrow(p.name);
        EXPECT_GE(image.height(), p.minHeight) << Narrow(p.name);
    }
}

// Dialog used only by the screenshot test: it builds the layout it is given and fills the message
// box's controls the way a running window would.
class SkinDialog : public CFramedDialog {
public:
    // The pointer is kept, not copied, so the string must outlive the dialog; the test passes a
    // literal.
    explicit SkinDialog(const wchar_t* layout) : m_layout(layout) {}
    LPCTSTR GetWindowClassName() const override { return L"SkinDialog"; }

protected:
    CDuiString GetLayoutFile() const override { return m_layout; }
    // Each lookup is guarded, so a layout lacking one of these names still builds and shows.
    void OnLayoutBuilt() override {
        BindClosePair(L"closebtn");
        // The source rectangle 0,30,30,60 picks the second 30-pixel row of btn_boxstates.png, the
        // row DrawSkin paints with the green tick.
        if (CControlUI* status = m_pm.FindControl(L"statusbtn"))
            status->ApplyAttributeList(L"bkimage=\"file='MainWnd\\btn_boxstates.png' source='0,30,30,60'\"");
        if (CControlUI* text = m_pm.FindControl(L"tipslabel")) text->SetText(L"您确定退出当前账户吗？");
        // Hiding the check row gives the same view as the plain message box in SkinViewsTest.
        if (CControlUI* check = m_pm.FindControl(L"checklayout")) check->SetVisible(false);
        if (CControlUI* ok = m_pm.FindControl(L"okbtn")) ok->SetText(L"确定");
    }

private:
    const wchar_t* m_layout;
};

// Grabs the framed message box once its shadow is drawn and reads the alpha channel at three
// points of the grab.
TEST_F(SkinTest, MessageBoxRendersOverItsShadow) {
    SkinDialog box(L"MainWnd\\CommonMsgBox.xml");
    ASSERT_NE(box.CreateWithShadow(nullptr, L"message"), nullptr);
    box.CenterWindow();
    // The grab would catch a half-drawn shadow, so the test first waits until the shadow window
    // exists and no longer reports itself dirty.
    ASSERT_TRUE(kittest::WaitFor([&] { return box.GetShadow() && !box.GetShadow()->IsDirty(); }));
    // The folder returned by MakeTempDir is joined straight to the file name.
    const std::string file = kittest::MakeTempDir("skin") + "CommonMsgBox.png";
    ASSERT_TRUE(PrintWindowToFile(box, CDuiString::FromUtf8(file), true));
    const QImage shot(QString::fromStdString(file));
    // The grab has the layout's own size, 480 by 260, the size the layout test checks.
    ASSERT_EQ(shot.size(), QSize(480, 260));
    // The centre, 240,130, lies on the box itself, which must be fully opaque.
    EXPECT_EQ(qAlpha(shot.pixel(240, 130)), 255);  // the box
    // x=20 on the same row lies in the shadow band, which must be neither fully clear nor fully
    // solid.
    EXPECT_GT(qAlpha(shot.pixel(20, 130)), 0);     // its shadow
    EXPECT_LT(qAlpha(shot.pixel(20, 130)), 255);
    // The corner lies outside both box and shadow, so it must be fully clear.
    EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0);        // nothing in the far corner
    DestroyWindow(box);
}

}  // namespace
