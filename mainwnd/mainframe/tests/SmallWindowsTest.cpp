// The message box in its variants (buttons, check row, icon, results, Escape),
// the tip window's size and lines, and the about window's version line.
#include "FrameFixture.h"
#include "mainframe/AboutWnd.h"
#include "mainframe/CommonMsgBox.h"
#include "mainframe/TusiTipWnd.h"

#include <QTest>

namespace frametest {
namespace {

// The fixture only switches to the built skin before each test. Each test makes its own windows
// and ends every one of them before moving on.
class SmallWindows : public ::testing::Test {
protected:
    void SetUp() override { kittest::UseBuiltSkin(); }
};

TEST_F(SmallWindows, MessageBoxVariantsAndTheirResults) {
    // One message-box case: the type, text, check-row label and ok label given to ShowMsgBox, the
    // control to press, and the value ShowMsgBox must return. An empty ok label marks a notice
    // with a single button.
    struct Row {
        const char* view;
        int type;
        const wchar_t* text;
        const wchar_t* check;
        const wchar_t* ok;
        const wchar_t* press;  // a button's name, or "esc"
        // In these rows okbtn gives 1, while canclebtn, closebtn and Escape all give 2.
        UINT result;
    };
    const std::vector<Row> rows = {
        {"notice", 0, L"您已处于离线状态，请检查网络.", L"", L"", L"canclebtn", 2},
        {"confirm", 1, L"您确定删除下载吗？", L"", L"确定", L"okbtn", 1},
        {"confirm-cancel", 1, L"您确定重新下载吗？", L"", L"确定", L"canclebtn", 2},
        {"confirm-close", 1, L"您确定退出当前账户吗？", L"", L"确定", L"closebtn", 2},
        {"buy", 3, L"您还未购买该游戏！", L"以后不再提示", L"去购买", L"esc", 2},
        {"long", 2, L"一行很长很长很长很长很长很长很长很长很长很长很长很长很长很长的提示文字", L"", L"", L"esc", 2},
        {"no-icon", 4, L"type 4", L"", L"确定", L"esc", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.view);
        CCommonMsgBox box(nullptr);
        bool checked = false;
        // The callback is set up before ShowMsgBox, so its checks and its press run once the
        // window appears. The press ends the box, and ShowMsgBox then returns that press's result.
        WhenWindow(L"CommonMsgBox", [&](HWND h) {
            CPaintManagerUI& pm = box.GetPaintManager();
            // With no ok label, the ok button is hidden and the expected text of the cancel button
            // switches with it.
            const bool notice = row.ok[0] == L'\0';
            EXPECT_EQ(pm.FindControl(L"okbtn")->IsVisible(), !notice);
            EXPECT_EQ(kittest::Narrow(pm.FindControl(L"canclebtn")->GetText()), notice ? "确定" : "取消");
            if (!notice) EXPECT_EQ(kittest::Narrow(pm.FindControl(L"okbtn")->GetText()), kittest::Narrow(row.ok));
            EXPECT_EQ(pm.FindControl(L"checklayout")->IsVisible(), row.check[0] != L'\0');
            EXPECT_EQ(kittest::Narrow(pm.FindControl(L"tipslabel")->GetText()), kittest::Narrow(row.text));
            // Types 0 to 3 have a status icon. Type 4, the "no-icon" row, has none, so its icon
            // text is empty.
            EXPECT_EQ(kittest::Narrow(CCommonMsgBox::StatusIcon(row.type)).empty(), row.type > 3);
            kittest::Pump(20);
            Grab(h, std::string("msgbox-") + row.view);
            // The check box is clicked before the closing press. checked records the click so the
            // state can be tested after ShowMsgBox has returned.
            if (row.check[0]) {
                QTest::mouseClick(kittest::Widget(h), Qt::LeftButton, {}, kittest::Center(pm.FindControl(L"checkbox")));
                kittest::Pump(10);
                checked = true;
            }
            if (std::wstring(row.press) == L"esc") {
                QTest::keyClick(kittest::Widget(h), Qt::Key_Escape);
            } else {
                QTest::mouseClick(kittest::Widget(h), Qt::LeftButton, {}, kittest::Center(pm.FindControl(row.press)));
            }
        });
        EXPECT_EQ(box.ShowMsgBox(row.type, row.text, row.check, row.ok), row.result);
        if (checked) EXPECT_TRUE(box.IsChecked()) << "the check box's state after the click";
        kittest::Pump(10);
    }
}

TEST_F(SmallWindows, TipSizeAndLines) {
    // One tip case: the text, the window size it must get, and the lines SplitLines must break it
    // into.
    struct Row {
        const char* view;
        std::wstring text;
        int width, height;
        std::vector<std::wstring> lines;
    };
    const std::wstring cjk40(40, L'游');
    // In these rows a line holds 31 wide or 63 narrow characters. So 40 wide ones split 31 + 9,
    // and 64 narrow ones split 63 + 1. Exactly 63 narrow ones still give a second, empty line. One
    // line gives the smaller window and two lines give the larger.
    const std::vector<Row> rows = {
        {"ascii10", L"0123456789", 136, 84, {L"0123456789"}},
        {"cjk40", cjk40, 454, 105, {std::wstring(31, L'游'), std::wstring(9, L'游')}},
        {"narrow63", std::wstring(63, L'a'), 454, 105, {std::wstring(63, L'a'), L""}},
        {"narrow64", std::wstring(63, L'a') + L"b", 454, 105, {std::wstring(63, L'a'), L"b"}},
        // A narrow character before 31 wide ones fills the line exactly.
        {"mixed", L"a" + std::wstring(31, L'游') + L"z", 454, 105, {L"a" + std::wstring(31, L'游'), L"z"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.view);
        // SplitLines is checked on its own first, then against the label rows the created window
        // holds.
        EXPECT_EQ(CTusiTipWnd::SplitLines(row.text), row.lines);
        auto* tip = new CTusiTipWnd(row.text);
        ASSERT_NE(tip->CreateWithShadow(nullptr, L"Tusi", WS_EX_WINDOWEDGE), nullptr);
        tip->CenterWindow();
        tip->ShowWindow(true, true);
        const HWND h = tip->GetHWND();
        RECT rc{};
        GetWindowRect(h, &rc);
        EXPECT_EQ(rc.right - rc.left, row.width);
        EXPECT_EQ(rc.bottom - rc.top, row.height);
        auto* box = static_cast<CContainerUI*>(tip->GetPaintManager().FindControl(L"tiptitle")->GetInterface(L"Container"));
        ASSERT_EQ(box->GetCount(), static_cast<int>(row.lines.size()));
        for (int i = 0; i < box->GetCount(); ++i)
            EXPECT_EQ(kittest::Narrow(box->GetItemAt(i)->GetText()), kittest::Narrow(row.lines[i].c_str()));
        kittest::Pump(20);
        Grab(h, std::string("tip-") + row.view);
        // Clicking it does nothing; its timer closes it.
        QTest::mouseClick(kittest::Widget(h), Qt::LeftButton, {}, QPoint(rc.right - rc.left - 40, 40));
        kittest::Pump(10);
        EXPECT_TRUE(IsWindow(h));
        // The close timer is sent directly rather than waited for, so the test does not depend on
        // the timer's interval.
        SendMessage(h, WM_TIMER, CTusiTipWnd::kCloseTimer, 0);
        ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(h); }));
    }
    // Escape closes a tip as well.
    auto* tip = new CTusiTipWnd(L"esc");
    ASSERT_NE(tip->CreateWithShadow(nullptr, L"Tusi", WS_EX_WINDOWEDGE), nullptr);
    const HWND h = tip->GetHWND();
    SendMessage(h, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(h); }));
}

TEST_F(SmallWindows, AboutShowsTheVersionLine) {
    EXPECT_EQ(kittest::Narrow(CAboutWnd::VersionText(L"1.0.3.7").c_str()), "版本号 V1.0.3.7_beta1  更新时间 20140630");
    EXPECT_EQ(CAboutWnd::VersionText(L""), L"");
    CAboutWnd about;
    // This window's version is not passed in here, so only the fixed prefix and suffix are checked
    // around whatever version it shows.
    WhenWindow(L"AboutWnd", [&](HWND h) {
        const std::string text = kittest::Narrow(about.GetPaintManager().FindControl(L"versionLab")->GetText());
        EXPECT_EQ(text.rfind("版本号 V", 0), 0u) << text;
        EXPECT_NE(text.find("_beta1  更新时间 20140630"), std::string::npos) << text;
        QTest::keyClick(kittest::Widget(h), Qt::Key_Escape);
    });
    ASSERT_NE(about.CreateWithShadow(nullptr, L"关于我们", WS_EX_WINDOWEDGE), nullptr);
    about.CenterWindow();
    // Escape from the callback ends the modal loop, and ShowModal must report 1 for it.
    EXPECT_EQ(about.ShowModal(), 1u);
}

}  // namespace
}  // namespace frametest
