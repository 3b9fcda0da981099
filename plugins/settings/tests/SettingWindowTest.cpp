// The settings window against the settings service: its boxes show and change
// the settings, the folder dialog's choice is saved, the section tabs follow
// the scroll position, and keys other than Escape do nothing.
#include "PluginHarness.h"
#include "SettingFrameWnd.h"
#include "SettingSystem.h"
#include "SettingTestSupport.h"
#include "SettingWndCore.h"
#include "TestSkin.h"
#include "desktop/Autostart.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

using namespace settingtest;
using namespace DuiLib;
namespace fs = std::filesystem;

// Screenshots go to $TVR_GRAB_DIR, else to "tvr-grabs" in the temp folder. The folder is created
// on each call so PrintWindowToFile has somewhere to write.
std::string GrabFolder() {
    const char* dir = std::getenv("TVR_GRAB_DIR");
    const std::string folder = dir ? dir : (fs::temp_directory_path() / "tvr-grabs").string();
    fs::create_directories(folder);
    return folder;
}

// A control that is not an option box yields null from GetInterface and counts as not ticked.
bool Ticked(CPaintManagerUI& pm, const wchar_t* name) {
    auto* box = static_cast<COptionUI*>(pm.FindControl(name)->GetInterface(L"Option"));
    return box && box->IsSelected();
}

// The service is built on a real core harness, so every action report from the window lands in
// harness.reqCore.actions. The skin comes from the TVR.ui archive under BinDir/skin/.
class SettingWindow : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_EQ(harness.error(), "");
        CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(plugintest::BinDir() + "/skin/"));
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(L"TVR.ui"));
        service = std::make_unique<CSettingWndCore>(harness.core());
        service->Config().LoadUserSetting();  // as the plug-in's start-up does
    }
    void TearDown() override {
        // Destroys a window left open and resets the folder-dialog hook, so one test's stub never
        // reaches the next.
        if (wnd && IsWindow(*wnd)) DestroyWindow(*wnd);
        TvrSettingWnd::SetFolderDialogForTest({});
    }
    // The window as ShowSetting makes it, but not modal.
    void Open() {
        // wnd is a raw pointer that is never deleted here; destroying the window takes the object
        // with it.
        wnd = new CSettingFrameWnd(service.get());
        ASSERT_NE(wnd->CreateWithShadow(nullptr, L"", kSettingFrameExStyle), nullptr);
        wnd->CenterWindow();
        wnd->ShowWindow(true, true);
        // Laid out: the body is shorter than its sections and scrolls.
        ASSERT_TRUE(kittest::WaitFor([&] { return Body()->GetScrollRange().cy > 0; }));
    }
    CContainerUI* Body() {
        return static_cast<CContainerUI*>(wnd->GetPaintManager().FindControl(L"setting")->GetInterface(L"Container"));
    }
    // Whether the control shows whole inside the body's visible part.
    bool ShownInBody(const wchar_t* name) {
        // Both rectangles come from GetPos in the same window coordinates; the control must lie
        // entirely inside the body's.
        const RECT view = Body()->GetPos();
        const RECT c = wnd->GetPaintManager().FindControl(name)->GetPos();
        return c.left >= view.left && c.right <= view.right && c.top >= view.top && c.bottom <= view.bottom;
    }
    void Click(const wchar_t* name) {
        CControlUI* c = wnd->GetPaintManager().FindControl(name);
        ASSERT_NE(c, nullptr) << kittest::Narrow(name);
        // A real mouse click at the control's centre on its Qt widget, then events are pumped so
        // the handlers run before the test checks.
        QTest::mouseClick(kittest::Widget(*wnd), Qt::LeftButton, {}, kittest::Center(c));
        kittest::Pump(20);
    }
    void Grab(const std::string& view) {
        const std::string file = GrabFolder() + "/settings-" + view + ".png";
        EXPECT_TRUE(PrintWindowToFile(*wnd, Util::StringEncoding::fromUtf8(file).c_str(), true)) << file;
    }

    // Declared before service, so service, which holds harness.core(), is destroyed first.
    plugintest::CoreHarness harness;
    std::unique_ptr<CSettingWndCore> service;
    CSettingFrameWnd* wnd = nullptr;
};

TEST_F(SettingWindow, ShowsTheSettingsAndSavesEveryChangeAtOnce) {
    const fs::path games = fs::path(std::getenv("HOME")) / "games";
    fs::create_directories(games);
    service->SetLoginUserInfo(L"erin", L"pw", true, true);
    service->SetDownloadPath(Util::StringEncoding::fromUtf8(games.string() + "/"));
    service->SetBuyAutoDownload(false);
    Open();
    CPaintManagerUI& pm = wnd->GetPaintManager();
    EXPECT_TRUE(Ticked(pm, L"checkautologin"));
    EXPECT_TRUE(Ticked(pm, L"checkafterlogin"));
    EXPECT_FALSE(Ticked(pm, L"checkafterbuy"));
    EXPECT_TRUE(Ticked(pm, L"checkafterdownload"));
    EXPECT_EQ(kittest::Narrow(pm.FindControl(L"Editdlpath")->GetText()), games.string() + "/");
    Grab("system");

    // Each click saves at once. Turning off automatic login keeps the save-password choice, and
    // turning off remind-finish reaches erin.xml.
    Click(L"checkautologin");
    Click(L"btndownload");  // the download section into view
    Click(L"checkafterdownload");
    EXPECT_FALSE(Ticked(pm, L"checkautologin"));
    EXPECT_FALSE(service->GetUserSetting()->autoLogin);
    EXPECT_TRUE(service->GetUserSetting()->savePassWord) << "the save-password choice stays";
    EXPECT_FALSE(service->IsRemindFinish());
    EXPECT_NE(ReadFile(ConfigFolder() / "erin.xml").find("<RemindFinish>0</RemindFinish>"), std::string::npos);
    // Exactly two reports, in click order, so clicking the download tab reports nothing.
    EXPECT_EQ(harness.reqCore.actions, (std::vector<std::string>{"user_log/sysset/calogin", "user_log/sysset/cfinish"}));
}

// Ticking creates the autostart entry for the running executable and reports "cstart". Reopening
// reads the state back from the entry, and unticking removes the entry file.
TEST_F(SettingWindow, StartWithTheSessionIsTheAutostartEntryOfThisProgram) {
    Open();
    EXPECT_FALSE(Ticked(wnd->GetPaintManager(), L"checkselfstartup"));
    Click(L"checkselfstartup");
    EXPECT_TRUE(Platform::Autostart::IsEnabledFor(Util::FilePathUtil::GetExePath()));
    EXPECT_EQ(harness.reqCore.actions, std::vector<std::string>{"user_log/sysset/cstart"});
    // The object goes with the window, so Open assigns a new one.
    DestroyWindow(*wnd);
    Open();
    EXPECT_TRUE(Ticked(wnd->GetPaintManager(), L"checkselfstartup")) << "reopened, it shows the entry";
    Click(L"checkselfstartup");
    EXPECT_FALSE(fs::exists(Util::StringEncoding::toUtf8(Platform::Autostart::EntryPath())));
}

// The folder shown is the one downloads go to, also before it exists (the
// first download makes it); without a usable setting, the default folder.
// What is shown is never saved.
TEST_F(SettingWindow, TheDownloadFolderShownIsWhereDownloadsGoEvenBeforeItExists) {
    const std::string home = std::getenv("HOME");
    const struct {
        const char* what;
        std::wstring saved, shown;
    } cases[] = {
        {"the default folder, not made yet", Util::StringEncoding::fromUtf8(home + "/Games/Tolvaren/"),
         Util::StringEncoding::fromUtf8(home + "/Games/Tolvaren/")},
        {"a folder of the user's, not there", L"/no/such/folder/", L"/no/such/folder/"},
        {"no usable setting", L"games", TvrSettingWnd::DefaultDownloadFolder()},
    };
    service->SetLoginUserInfo(L"frank", L"pw", true, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Saved first, then shown. For "games", a relative path, the window shows the default
        // folder instead.
        service->SetDownloadPath(c.saved);
        Open();
        EXPECT_EQ(kittest::Narrow(wnd->GetPaintManager().FindControl(L"Editdlpath")->GetText()),
                  Util::StringEncoding::toUtf8(c.shown));
        if (&c == &cases[0]) Grab("default-folder-not-made");
        // Opening the window must leave the saved path and the file untouched.
        EXPECT_EQ(service->GetDownloadPath(), c.saved);
        EXPECT_NE(ReadFile(ConfigFolder() / "frank.xml").find(Util::StringEncoding::toUtf8(c.saved)), std::string::npos);
        DestroyWindow(*wnd);  // the window object goes with it
        wnd = nullptr;
    }
    // The default folder is shown but never created.
    EXPECT_FALSE(fs::exists(home + "/Games/Tolvaren")) << "showing a folder makes nothing";
}

TEST_F(SettingWindow, FolderChoiceIsShownAndSavedWithOneTrailingSlash) {
    service->SetLoginUserInfo(L"gina", L"pw", true, false);
    Open();
    struct Case {
        std::wstring picked, shown;
    };
    // A missing slash is added, the root stays "/", and a slash that is already there is not
    // doubled.
    for (const Case& c : {Case{L"/data/games", L"/data/games/"}, Case{L"/", L"/"}, Case{L"/mnt/x/", L"/mnt/x/"}}) {
        std::wstring title;
        // Replaces the folder dialog: it records the title it was given and returns the pick.
        TvrSettingWnd::SetFolderDialogForTest([&](HWND, const std::wstring& t) {
            title = t;
            return c.picked;
        });
        Click(L"btnchangepath");
        EXPECT_EQ(title, L"选择下载目录");
        EXPECT_EQ(wnd->GetPaintManager().FindControl(L"Editdlpath")->GetText().GetData(), c.shown);
        EXPECT_EQ(service->GetDownloadPath(), c.shown);
    }
    // Cancelling changes nothing.
    TvrSettingWnd::SetFolderDialogForTest([](HWND, const std::wstring&) { return std::wstring(); });
    // An empty pick means cancel, so the path stays at the last case's "/mnt/x/".
    Click(L"btnchangepath");
    EXPECT_EQ(service->GetDownloadPath(), L"/mnt/x/");
    EXPECT_NE(ReadFile(ConfigFolder() / "gina.xml").find("<DownloadPath>/mnt/x/</DownloadPath>"), std::string::npos);
}

TEST_F(SettingWindow, SectionTabsFollowTheScrollPosition) {
    Open();
    CPaintManagerUI& pm = wnd->GetPaintManager();
    CControlUI* sys = pm.FindControl(L"btnsyssetting");
    CControlUI* dl = pm.FindControl(L"btndownload");
    CContainerUI* body = Body();
    ASSERT_NE(body->GetVerticalScrollBar(), nullptr);
    // The highlighted tab carries kNavigateImage as its fore image, and the other tab has none.
    EXPECT_EQ(kittest::Narrow(sys->GetForeImage()), kittest::Narrow(kNavigateImage));
    EXPECT_TRUE(kittest::Narrow(dl->GetForeImage()).empty());
    // Each section can be reached: the system section at the top, the whole
    // download section at the end of the scroll range.
    for (const wchar_t* name : {L"checkselfstartup", L"checkautologin"})
        EXPECT_TRUE(ShownInBody(name)) << kittest::Narrow(name);
    // EndDown scrolls to the end of the range, where the whole download section must fit in view.
    body->EndDown();
    for (const wchar_t* name : {L"Editdlpath", L"btnchangepath", L"checkafterlogin", L"checkafterbuy", L"checkafterdownload"})
        EXPECT_TRUE(ShownInBody(name)) << kittest::Narrow(name) << " at scroll position " << body->GetScrollPos().cy;
    EXPECT_EQ(kittest::Narrow(dl->GetForeImage()), kittest::Narrow(kNavigateImage));
    body->HomeUp();
    EXPECT_EQ(kittest::Narrow(sys->GetForeImage()), kittest::Narrow(kNavigateImage));

    Click(L"btndownload");
    // The download tab scrolls the body to 150. At 149 the system tab is highlighted and at 160
    // the download tab, so the switch lies between the two.
    EXPECT_EQ(body->GetScrollPos().cy, 150);
    EXPECT_TRUE(kittest::Narrow(sys->GetForeImage()).empty());
    EXPECT_EQ(kittest::Narrow(dl->GetForeImage()), kittest::Narrow(kNavigateImage));
    Grab("download");

    body->SetScrollPos(SIZE{0, 149});
    EXPECT_EQ(kittest::Narrow(sys->GetForeImage()), kittest::Narrow(kNavigateImage));
    body->SetScrollPos(SIZE{0, 160});
    EXPECT_EQ(kittest::Narrow(dl->GetForeImage()), kittest::Narrow(kNavigateImage));
    Click(L"btnsyssetting");
    EXPECT_EQ(body->GetScrollPos().cy, 0);
    EXPECT_TRUE(kittest::Narrow(dl->GetForeImage()).empty());
}

// Return and A keep the window open and a maximize command is ignored. Escape and SC_CLOSE each
// close it.
TEST_F(SettingWindow, OnlyEscapeClosesAndShowSettingReturnsAfterTheModalLoop) {
    Open();
    QWidget* w = kittest::Widget(*wnd);
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_A);
    kittest::Pump(50);
    ASSERT_TRUE(IsWindow(*wnd));
    DuiLib::SendMessage(*wnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    kittest::Pump(30);
    ASSERT_TRUE(IsWindow(*wnd));
    EXPECT_FALSE(IsZoomed(*wnd));
    // The handle is copied first because the object goes away with the window.
    const HWND h = *wnd;
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(h); }));
    Open();
    const HWND h2 = *wnd;
    DuiLib::SendMessage(h2, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(h2); }));
    wnd = nullptr;

    // Modal, closed through the service.
    bool seen = false;
    // ShowSetting blocks in its modal loop, so a timer checks from inside the loop that the window
    // exists and then closes it through the service.
    QTimer::singleShot(200, [&] {
        seen = service->GetSettingWnd() != nullptr;
        service->CloseSetting();
    });
    // After a close through CloseSetting it returns false and leaves no window behind.
    EXPECT_FALSE(service->ShowSetting(nullptr));
    EXPECT_TRUE(seen);
    EXPECT_EQ(service->GetSettingWnd(), nullptr);
}

}  // namespace
