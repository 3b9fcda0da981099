// Building control trees from layouts: names, classes, window attributes,
// fonts and defaults, the builder callback, and malformed input.
#include <gtest/gtest.h>

#include <memory>

#include "KitFixture.h"
#include "TestSkin.h"
#include "duilib/UIlib.h"

using namespace DuiLib;
using kittest::Narrow;

namespace {

// Records, in order, every class name the builder offers it and builds a button only for the exact
// name "Special"; every other name gets null, and the callback test shows the builder then leaves
// that element out.
class RecordingCallback : public IDialogBuilderCallback {
public:
    // Names are narrowed to UTF-8 so the test can compare them with plain std::string lists; the
    // comparison with "Special" is case-sensitive, so "special" gets null.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        asked.push_back(Narrow(pstrClass));
        if (CDuiString(pstrClass) == L"Special") return new CButtonUI;
        return nullptr;
    }
    // Class names in the order they were asked for; the callback test shows built-in tags never
    // reach this list.
    std::vector<std::string> asked;
};

// Every test installs the test skin first, because resource paths such as "Test\\main.xml" are
// read from it.
class BuilderTest : public testing::Test {
protected:
    void SetUp() override { kittest::UseTestSkin(); }
};

TEST_F(BuilderTest, LayoutFromArchiveWithBackslashPathHasItsControlsByName) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // The first argument here is a resource path, not inline XML; the manager passed fourth is
    // what the window attributes and fonts checked below must reach.
    CControlUI* root = builder.Create(L"Test\\main.xml", nullptr, nullptr, &pm);
    // On failure the builder's last error message goes into the assertion output, so the log shows
    // the cause.
    ASSERT_NE(root, nullptr) << Narrow(builder.GetLastErrorMessage());
    // The name lookups below run against the attached tree.
    pm.AttachDialog(root);

    struct Expect {
        const wchar_t* name;
        const wchar_t* cls;
    };
    // Each entry pairs a control name with the class name its control must report; a failure
    // message names the control that failed.
    for (const Expect& e : {Expect{L"root", L"VerticalLayoutUI"}, Expect{L"captionbar", L"HorizontalLayoutUI"},
                            Expect{L"title", L"LabelUI"}, Expect{L"captiontext", L"TextUI"},
                            Expect{L"closebtn", L"ButtonUI"}, Expect{L"edit", L"EditUI"}, Expect{L"opt2", L"OptionUI"},
                            Expect{L"check", L"CheckBoxUI"}, Expect{L"filler", L"ControlUI"}}) {
        CControlUI* c = pm.FindControl(e.name);
        ASSERT_NE(c, nullptr) << Narrow(e.name);
        EXPECT_STREQ(c->GetClass(), e.cls) << Narrow(e.name);
    }
    EXPECT_EQ(pm.FindControl(L"nosuchname"), nullptr);
    // Narrow gives UTF-8, so this checks that non-ASCII text in the layout is read intact.
    EXPECT_EQ(Narrow(pm.FindControl(L"title")->GetText()), "标题");
    // Window attributes reach the manager.
    EXPECT_EQ(pm.GetInitSize().cx, 400);
    EXPECT_EQ(pm.GetInitSize().cy, 300);
    EXPECT_EQ(pm.GetCaptionRect().bottom, 40);
    EXPECT_EQ(pm.GetRoundCorner().cx, 4);
    EXPECT_EQ(pm.GetSizeBox().left, 4);
    EXPECT_EQ(pm.GetMinInfo().cx, 200);
    // Fonts by index; an unknown family falls back to the interface font.
    ASSERT_EQ(pm.GetFontCount(), 2);
    // Default attributes apply to every control of the tag.
    auto* close = static_cast<CButtonUI*>(pm.FindControl(L"closebtn"));
    // The color is expected from the button defaults, per the comment above, not from closebtn's
    // own element.
    EXPECT_EQ(close->GetTextColor(), 0xFF112233u);
    // The selected option of the layout.
    EXPECT_TRUE(static_cast<COptionUI*>(pm.FindControl(L"opt1"))->IsSelected());
    EXPECT_FALSE(static_cast<COptionUI*>(pm.FindControl(L"opt2"))->IsSelected());
    auto* edit = static_cast<CEditUI*>(pm.FindControl(L"edit"));
    // GetMaxChar is compared with an unsigned literal, hence 8u.
    EXPECT_EQ(edit->GetMaxChar(), 8u);
    EXPECT_TRUE(static_cast<CEditUI*>(pm.FindControl(L"pwd"))->IsPasswordMode());
}

TEST_F(BuilderTest, SlashAndBackslashNameTheSameEntryAndUtf8NamesAreRead) {
    std::vector<unsigned char> a, b, c;
    // ReadResourceFile fills the vector and reports whether the entry was found; a and b must hold
    // the same bytes for both separators to name one entry.
    EXPECT_TRUE(CPaintManagerUI::ReadResourceFile(L"Test\\pic.png", a));
    EXPECT_TRUE(CPaintManagerUI::ReadResourceFile(L"Test/pic.png", b));
    EXPECT_EQ(a, b);
    // A name with Chinese characters must also be found, so entry names are matched as UTF-8.
    EXPECT_TRUE(CPaintManagerUI::ReadResourceFile(L"Test\\图片.png", c));
    EXPECT_FALSE(c.empty());
    std::vector<unsigned char> none;
    EXPECT_FALSE(CPaintManagerUI::ReadResourceFile(L"Test\\missing.png", none));
    // A relative path that climbs above the skin root with ".." must be refused.
    EXPECT_FALSE(CPaintManagerUI::ReadResourceFile(L"..\\..\\etc\\passwd", none));
}

TEST_F(BuilderTest, UnknownTagsGoToTheCallbackWhichComparesExactly) {
    RecordingCallback callback;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<VerticalLayout name='r'><Special name='s'/><special name='lower'/><Label name='l'/>"
        L"<Mystery name='m'><Label name='inside'/></Mystery></VerticalLayout>",
        nullptr, &callback);
    ASSERT_NE(root, nullptr);
    // The tree was built without a manager; the test takes ownership so it is deleted at the end.
    std::unique_ptr<CControlUI> owner(root);
    // Built-in tags are not offered; unknown ones are, in document order.
    EXPECT_EQ(callback.asked, (std::vector<std::string>{"Special", "special", "Mystery"}));
    // The root is reached through its container interface to inspect its items.
    auto* layout = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
    ASSERT_EQ(layout->GetCount(), 2);  // "special" and "Mystery" (with its child) are skipped
    EXPECT_EQ(Narrow(layout->GetItemAt(0)->GetName()), "s");
    EXPECT_STREQ(layout->GetItemAt(0)->GetClass(), L"ButtonUI");
    EXPECT_EQ(Narrow(layout->GetItemAt(1)->GetName()), "l");
}

TEST_F(BuilderTest, WithoutCallbackUnknownTagsAreSkipped) {
    CDialogBuilder builder;
    // The one-argument Create has no callback, so HotBtn is dropped and the button becomes item 0.
    std::unique_ptr<CControlUI> root(builder.Create(L"<HorizontalLayout><HotBtn name='x'/><Button name='b'/></HorizontalLayout>"));
    ASSERT_NE(root, nullptr);
    auto* layout = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
    ASSERT_EQ(layout->GetCount(), 1);
    EXPECT_EQ(Narrow(layout->GetItemAt(0)->GetName()), "b");
}

TEST_F(BuilderTest, MalformedAndMissingLayoutsGiveAnErrorNotATree) {
    struct Case {
        const wchar_t* xml;
        const char* expect;
    };
    // Each case pairs a layout with a fragment its error must contain: "line" for parse errors,
    // "no control" for a window with no child, "cannot read" for a missing resource, "no layout"
    // for an empty string.
    for (const Case& c : {Case{L"Test\\broken.xml", "line"}, Case{L"<Window><Label></Window>", "line"},
                          Case{L"<Window size='1,1'></Window>", "no control"}, Case{L"Test\\nothing.xml", "cannot read"},
                          Case{L"<a><b></a>", "line"}, Case{L"<", "line"}, Case{L"", "no layout"}}) {
        // A fresh manager and builder for each case keep one case's error message from carrying
        // into the next.
        CPaintManagerUI pm;
        CDialogBuilder builder;
        EXPECT_EQ(builder.Create(c.xml, nullptr, nullptr, &pm), nullptr) << Narrow(c.xml);
        EXPECT_NE(Narrow(builder.GetLastErrorMessage()).find(c.expect), std::string::npos)
            << Narrow(c.xml) << " -> " << Narrow(builder.GetLastErrorMessage());
    }
}

TEST_F(BuilderTest, DeeplyNestedLayoutIsRefused) {
    std::wstring xml;
    // 500 nested levels are more than the builder accepts; Create must return null with an error
    // that mentions "nested".
    for (int i = 0; i < 500; ++i) xml += L"<Container>";
    for (int i = 0; i < 500; ++i) xml += L"</Container>";
    CDialogBuilder builder;
    EXPECT_EQ(builder.Create(xml.c_str()), nullptr);
    EXPECT_NE(Narrow(builder.GetLastErrorMessage()).find("nested"), std::string::npos);
}

TEST_F(BuilderTest, BuildingIntoAParentAddsTheControls) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"<VerticalLayout name='host'/>", nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    CDialogBuilder piece;
    // The fifth argument is a parent: the window's child is built into root and returned, with the
    // same manager, and is found by name at once.
    CControlUI* added = piece.Create(L"<Window><Button name='one'/></Window>", nullptr, nullptr, &pm, root);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetParent(), root);
    EXPECT_EQ(pm.FindControl(L"one"), added);
    EXPECT_EQ(added->GetManager(), &pm);
}

TEST_F(BuilderTest, AttributeListsAcceptBothQuotesAndAdjacentPairs) {
    CButtonUI button;
    // The normalimage value is double-quoted and holds single-quoted pairs with no space between
    // them ('...'source=); it must come through unchanged.
    button.ApplyAttributeList(L"name=\"b\" text='hi' normalimage=\"file='MainWnd\\bk_close.png'source='0,0,102,76' dest='0,0,66,44'\"");
    EXPECT_EQ(Narrow(button.GetName()), "b");
    EXPECT_EQ(Narrow(button.GetText()), "hi");
    EXPECT_EQ(Narrow(button.GetNormalImage()), "file='MainWnd\\bk_close.png'source='0,0,102,76' dest='0,0,66,44'");
    // A malformed list stops at the first bad pair and keeps what came before.
    CLabelUI label;
    // text=unquoted has no quotes, so parsing stops there: name stays "x", text stays empty, and
    // name='y' is never applied.
    label.ApplyAttributeList(L"name='x' text=unquoted name='y'");
    EXPECT_EQ(Narrow(label.GetName()), "x");
    EXPECT_TRUE(label.GetText().IsEmpty());
}

}  // namespace
