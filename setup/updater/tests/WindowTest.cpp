// The update window and the cancel window on Qt's offscreen platform with the
// real skin archive: each view (grabbed to PNG), the progress display, the
// cancel window's results, declining and giving up, opening the downloaded
// set-up program, and the MD5 retry shown at 99.1 %.
#include "ScriptedEngine.h"
#include "TestSkin.h"
#include "UpdateCancelWnd.h"
#include "UpdateProgressWnd.h"
#include "UpgradeMgr.h"
#include "frame/ShadowWnd.h"
#include "host/FileMd5.h"
#include "host/UpdateReadiness.h"
#include "setup/InstalledFiles.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace DuiLib;
using kittest::Narrow;
using kittest::WaitFor;

namespace {

fs::path UpgradeFolder() { return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUpgradePath())); }
fs::path Manifest() { return UpgradeFolder() / "UpGradeConfig.xml"; }

UpdateInfo Info(const std::wstring& type) {
    UpdateInfo info;
    SetUpdateField(info.UpdateType, type);
    SetUpdateField(info.Version, L"1.0.0.2");
    SetUpdateField(info.UpdateContent, L"修复了若干问题\n新增了游戏库的搜索\n下载更快更稳定\n界面细节调整\n第五行说明");
    SetUpdateField(info.Url, L"https://127.0.0.1:1/download/update/tvr_main_setup.run");
    SetUpdateField(info.MD5, std::wstring(32, L'a'));
    SetUpdateField(info.FileSize, L"1073741824");
    return info;
}

void Grab(HWND window, const std::string& name) {
    const QImage picture(QString::fromStdString(kittest::GrabWindow(window, GRAB_DIR, name)));
    EXPECT_FALSE(picture.isNull()) << name;
}

class UpdateWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    void SetUp() override {
        fs::remove_all(UpgradeFolder());
        fs::create_directories(UpgradeFolder());
        std::ofstream(Manifest()) << "<Upgrade/>";
    }
    void TearDown() override { kittest::Pump(30); }

    // A window of the type, made as the updater makes it, with its seams recorded.
    std::unique_ptr<CUpdateProgressWnd> Open(const std::wstring& type, CUpgradeMgr* mgr = nullptr) {
        auto window = std::make_unique<CUpdateProgressWnd>(mgr);
        window->SetUpdateInfo(Info(type));
        window->clock = [this] { return now; };
        window->startProgram = [this](const std::string& program) {
            started.push_back(program);
            return true;
        };
        window->askCancel = [this] { return answer; };
        // The test's own event loop goes on (a quit would end every later modal loop).
        window->onDestroyed = [] {};
        EXPECT_NE(window->CreateWithShadow(nullptr, L"更新进度"), nullptr);
        window->CenterWindow();
        window->ShowWindow(true, true);
        return window;
    }
    static bool Visible(CUpdateProgressWnd& w, const wchar_t* name) {
        CControlUI* c = w.GetPaintManager().FindControl(name);
        return c && c->IsVisible();
    }
    static std::string Text(CUpdateProgressWnd& w, const wchar_t* name) {
        CControlUI* c = w.GetPaintManager().FindControl(name);
        return c ? Narrow(c->GetText()) : std::string("<missing>");
    }
    static void Click(CFramedDialog& w, const wchar_t* name) {
        TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = w.GetPaintManager().FindControl(name);
        ASSERT_NE(msg.pSender, nullptr) << Narrow(name);
        w.Notify(msg);
    }

    // The controller's options for a window test: a scripted engine, an
    // installation of ours in the sandbox and client starts that are only counted.
    CUpgradeMgr::Options MgrOptions(const boost::shared_ptr<ScriptedEngine>& engine) {
        const fs::path root = UpgradeFolder().parent_path().parent_path() / "installation";
        fs::create_directories(root);
        std::ofstream(root / setup::kInstallMarkerName) << "";
        CUpgradeMgr::Options options;
        options.makeEngine = [engine] { return engine; };
        options.endProcess = [this](int) { ++endings; };
        options.installRoot = root.string();
        options.startClient = [this] {
            ++clientStarts;
            return true;
        };
        return options;
    }

    int endings = 0;
    int clientStarts = 0;
    int64_t now = 1'800'000'000;
    UINT answer = 1;
    std::vector<std::string> started;
};

// The window ends the updater's loop as it is destroyed, after it posted its
// shadow's close: the shadow goes before the loop's caller goes on, never left
// for the application object's end (the sanitizer build reported it as leaked).
TEST_F(UpdateWindows, TheShadowGoesWithTheLoopTheWindowEnds) {
    auto window = Open(L"ManualUpdate");
    CShadowWnd* shadow = window->GetShadow();
    ASSERT_NE(shadow, nullptr) << "the offscreen platform shows translucency";
    const HWND shadowHwnd = shadow->GetHWND();
    window->onDestroyed = [] { PostQuitMessage(0); };
    window->Close(1);
    EXPECT_EQ(CUpdateProgressWnd::RunLoop(), 0);
    EXPECT_FALSE(IsWindow(shadowHwnd)) << "the shadow outlived the loop";
    EXPECT_FALSE(IsWindow(window->GetHWND()));
}

// The loop's end was asked for just before the window's close: the close, the
// shadow's close it posts and the deletions they cause are all delivered
// before the loop's caller goes on.
TEST_F(UpdateWindows, ACloseThatFollowsTheLoopsEndStillTakesTheShadow) {
    auto window = Open(L"ManualUpdate");
    CShadowWnd* shadow = window->GetShadow();
    ASSERT_NE(shadow, nullptr) << "the offscreen platform shows translucency";
    const HWND shadowHwnd = shadow->GetHWND();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    window->Close(1);
    EXPECT_EQ(CUpdateProgressWnd::RunLoop(), 0);
    EXPECT_FALSE(IsWindow(window->GetHWND()));
    EXPECT_FALSE(IsWindow(shadowHwnd)) << "the shadow outlived the loop";
}

// An applied archive ends the loop with the window still open (it shows the
// applying to the end); the window object then goes with the run, and takes its
// shadow along rather than leave it for the application object's end.
TEST_F(UpdateWindows, AWindowObjectThatGoesWithItsWindowOpenTakesItsShadow) {
    auto window = Open(L"ManualUpdate");
    CShadowWnd* shadow = window->GetShadow();
    ASSERT_NE(shadow, nullptr) << "the offscreen platform shows translucency";
    const HWND shadowHwnd = shadow->GetHWND();
    const HWND windowHwnd = window->GetHWND();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    EXPECT_EQ(CUpdateProgressWnd::RunLoop(), 0);
    ASSERT_TRUE(IsWindow(windowHwnd)) << "the loop ended with the window open";
    window.reset();
    EXPECT_FALSE(IsWindow(windowHwnd));
    EXPECT_FALSE(IsWindow(shadowHwnd)) << "the shadow outlived its window object";
}

TEST_F(UpdateWindows, EachTypeOpensItsView) {
    const struct {
        const wchar_t* type;
        const wchar_t* view;
        const char* grab;
    } cases[] = {{L"Upgrade", L"checkupdate", "update-check"},
                 {L"Force", L"forceupdate", "update-force"},
                 {L"ManualUpdate", L"progressupdate", "update-progress-start"},
                 {L"silence", L"checkupdate", "update-default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.type));
        auto w = Open(c.type);
        for (const wchar_t* view : {L"checkupdate", L"forceupdate", L"progressupdate"})
            EXPECT_EQ(Visible(*w, view), std::wstring(view) == c.view) << Narrow(view);
        EXPECT_FALSE(Visible(*w, L"labelprogressflag"));
        Grab(*w, c.grab);
        DestroyWindow(*w);
    }
    auto check = Open(L"Upgrade");
    EXPECT_EQ(Text(*check, L"checkversionnum"), "1.0.0.2");
    EXPECT_EQ(Text(*check, L"LabelUpdatetext").substr(0, 21), "修复了若干问题");
    DestroyWindow(*check);
    auto force = Open(L"Force");
    EXPECT_EQ(Text(*force, L"forceversionnum"), "1.0.0.2");
    DestroyWindow(*force);
}

TEST_F(UpdateWindows, ProgressFailureAndContinuing) {
    auto w = Open(L"ManualUpdate");
    w->PostProgress(600ull << 20, 1ull << 30);
    w->PostProgress(700ull << 20, 1ull << 30);  // folded into the one pending message
    ASSERT_TRUE(WaitFor([&] { return Text(*w, L"labelprogressnum") == "68%"; }));
    EXPECT_EQ(Text(*w, L"downloadSpeed"), "0KB/秒");
    EXPECT_EQ(Text(*w, L"downloadTotal"), "总计1024.00MB");
    EXPECT_EQ(Text(*w, L"downloadedSize"), "已下载700.00MB");
    EXPECT_TRUE(Visible(*w, L"labelprogressflag"));
    Grab(*w, "update-progress");
    // Within the same second nothing changes.
    w->ShowProgress(900ull << 20, 1ull << 30);
    EXPECT_EQ(Text(*w, L"labelprogressnum"), "68%");
    now += 1;
    w->ShowProgress(701ull << 20, 1ull << 30);
    EXPECT_EQ(Text(*w, L"downloadSpeed"), "1024KB/秒");

    w->PostDownloadFailed();
    ASSERT_TRUE(WaitFor([&] { return w->IsFailed(); }));
    EXPECT_TRUE(Visible(*w, L"update_error"));
    EXPECT_FALSE(Visible(*w, L"downloadSpeed"));
    Grab(*w, "update-failed");
    // Continue: the labels come back, the error goes.
    answer = 1;
    Click(*w, L"Btncancel");
    ASSERT_TRUE(WaitFor([&] { return !w->IsFailed(); }));
    EXPECT_FALSE(Visible(*w, L"update_error"));
    EXPECT_TRUE(Visible(*w, L"downloadedSize"));
    EXPECT_TRUE(fs::exists(Manifest()));
    // Cancel: the manifest goes and the window closes.
    answer = 2;
    Click(*w, L"closebtn");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*w); }));
    EXPECT_FALSE(fs::exists(Manifest()));
    EXPECT_TRUE(started.empty());
}

// The marker rides the bar: inside it from end to end, at its start when
// nothing is downloaded (a download started again) and at its end when all is.
TEST_F(UpdateWindows, TheMarkerStaysOnTheBarFromStartToEnd) {
    auto w = Open(L"ManualUpdate");
    CPaintManagerUI& pm = w->GetPaintManager();
    CControlUI* bar = pm.FindControl(L"labelprogress");
    CControlUI* flag = pm.FindControl(L"labelprogressflag");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(flag, nullptr);
    const uint64_t size = 1ull << 30;
    struct Step {
        int percent;
        const char* grab;
    };
    // 0 % last: the marker shows from 2 % on, and a restarted download takes it back.
    for (const Step step : {Step{50, nullptr}, Step{100, "update-progress-full"}, Step{0, nullptr}}) {
        SCOPED_TRACE(step.percent);
        now += 1;
        w->ShowProgress(size * static_cast<uint64_t>(step.percent) / 100, size);
        ASSERT_EQ(Text(*w, L"labelprogressnum"), std::to_string(step.percent) + "%");
        // Laid out where it was put.
        ASSERT_TRUE(WaitFor([&] {
            return flag->GetPos().left - bar->GetPos().left == flag->GetFixedXY().cx - bar->GetFixedXY().cx &&
                   bar->GetPos().right > bar->GetPos().left;
        }));
        EXPECT_TRUE(flag->IsVisible());
        const RECT b = bar->GetPos(), f = flag->GetPos();
        EXPECT_GE(f.left, b.left) << "the marker stands out before the bar";
        EXPECT_LE(f.right, b.right) << "the marker stands out past the bar's end";
        if (step.percent == 0) EXPECT_EQ(f.left, b.left);
        if (step.percent == 100) EXPECT_EQ(f.right, b.right) << "a full bar's marker is not at its end";
        if (step.percent == 50) EXPECT_NEAR((f.left + f.right) / 2, (b.left + b.right) / 2, 1);
        if (step.grab) Grab(*w, step.grab);
    }
    DestroyWindow(*w);
}

TEST_F(UpdateWindows, ASizeOfZeroShowsNoBar) {
    auto w = Open(L"ManualUpdate");
    w->ShowProgress(5 << 20, 0);
    EXPECT_EQ(Text(*w, L"labelprogressnum"), "0%");
    EXPECT_EQ(Text(*w, L"downloadTotal"), "总计0.00MB");
    EXPECT_FALSE(Visible(*w, L"labelprogressflag"));
    DestroyWindow(*w);
}

TEST_F(UpdateWindows, DecliningRestartsTheClientGivingUpDoesNot) {
    auto check = Open(L"Upgrade");
    Click(*check, L"checkignorebtn");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*check); }));
    ASSERT_TRUE(WaitFor([&] { return !started.empty(); }));
    EXPECT_EQ(fs::path(started[0]).filename(), "TVR");
    EXPECT_FALSE(fs::exists(Manifest()));

    started.clear();
    std::ofstream(Manifest()) << "<Upgrade/>";
    auto force = Open(L"Force");
    Click(*force, L"ignorebtn");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*force); }));
    kittest::Pump(50);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(fs::exists(Manifest()));
}

TEST_F(UpdateWindows, TheCancelWindowsResults) {
    const struct {
        const char* what;
        std::function<void(CUpdateCancelWnd&)> act;
        UINT result;
    } cases[] = {
        {"continue", [](CUpdateCancelWnd& c) { Click(c, L"Btncontinue"); }, 1},
        {"cancel", [](CUpdateCancelWnd& c) { Click(c, L"Btncancel"); }, 2},
        {"close button", [](CUpdateCancelWnd& c) { Click(c, L"btnclose"); }, 1},
        {"alt+f4", [](CUpdateCancelWnd& c) { SendMessage(c, WM_SYSCOMMAND, SC_CLOSE, 0); }, 1},
    };
    auto owner = Open(L"ManualUpdate");
    bool grabbed = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUpdateCancelWnd question;
        ASSERT_NE(question.CreateWithShadow(*owner, L"", CUpdateCancelWnd::kExStyle), nullptr);
        question.CenterWindow();
        QTimer::singleShot(100, [&] {
            if (!grabbed) {
                Grab(question, "update-cancel");
                grabbed = true;
            }
            c.act(question);
        });
        EXPECT_EQ(question.ShowModal(), c.result);
    }
    DestroyWindow(*owner);
}

// Cancelling a download the user started: the client, closed for the update,
// comes back, except after a forced update given up.
TEST_F(UpdateWindows, CancellingADownloadBringsTheClientBackUnlessTheUpdateWasForced) {
    for (const wchar_t* type : {L"ManualUpdate", L"Upgrade", L"Force"}) {
        SCOPED_TRACE(Narrow(type));
        clientStarts = 0;
        auto engine = boost::shared_ptr<ScriptedEngine>(new ScriptedEngine);
        CUpgradeMgr::Options options = MgrOptions(engine);
        std::unique_ptr<CUpdateProgressWnd> window;
        options.makeWindow = [&](CUpgradeMgr& mgr, const UpdateInfo&) -> IUpdateWindowSink* {
            window = Open(type, &mgr);
            return window.get();
        };
        ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), Info(type)));
        CUpgradeMgr mgr(options);
        mgr.Init(UpgradeFolder().wstring());
        ASSERT_TRUE(window);
        if (std::wstring(type) != L"ManualUpdate")
            Click(*window, std::wstring(type) == L"Force" ? L"experibtn" : L"checkatonce");
        ASSERT_EQ(engine->Count(), 1u);
        answer = 2;  // "确定取消"
        Click(*window, L"closebtn");
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(*window); }));
        EXPECT_FALSE(fs::exists(Manifest()));
        EXPECT_EQ(clientStarts, std::wstring(type) == L"Force" ? 0 : 1);
    }
}

TEST_F(UpdateWindows, ADownloadedSetupProgramIsStartedAndOnlyTheCacheFolderGoes) {
    auto engine = boost::shared_ptr<ScriptedEngine>(new ScriptedEngine);
    CUpgradeMgr::Options options = MgrOptions(engine);
    std::unique_ptr<CUpdateProgressWnd> window;
    options.makeWindow = [&](CUpgradeMgr& mgr, const UpdateInfo& info) -> IUpdateWindowSink* {
        window = Open(L"Force", &mgr);
        window->SetUpdateInfo(info);
        return window.get();
    };
    const std::string body = "#!/bin/sh\nexit 0\n";
    const fs::path probe = UpgradeFolder() / "probe";
    std::ofstream(probe) << body;
    UpdateInfo info = Info(L"Force");
    SetUpdateField(info.MD5, Util::StringEncoding::fromUtf8(GetFileMd5(probe.wstring())));
    fs::remove(probe);
    ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), info));

    // The cache folder holds a link to a folder that must survive.
    const fs::path cache = fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataCachePath()));
    const fs::path keep = fs::path(std::getenv("HOME")) / "keep";
    fs::create_directories(keep);
    std::ofstream(keep / "precious") << "x";
    fs::create_directories(cache / "Picture");
    fs::create_directory_symlink(keep, cache / "link");

    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    ASSERT_TRUE(window);
    Click(*window, L"experibtn");
    EXPECT_TRUE(Visible(*window, L"progressupdate"));
    ASSERT_EQ(engine->Count(), 1u);
    engine->Deliver(body);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*window); }));
    ASSERT_EQ(started.size(), 1u);
    const fs::path package = UpgradeFolder() / "tvr_main_setup.run";
    EXPECT_EQ(fs::path(started[0]), package);
    EXPECT_EQ(fs::status(package).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::exists(keep / "precious"));
}

TEST_F(UpdateWindows, TheMd5RetryShowsNinetyNinePointOnePercentThenGivesUp) {
    auto engine = boost::shared_ptr<ScriptedEngine>(new ScriptedEngine);
    CUpgradeMgr::Options options = MgrOptions(engine);
    std::unique_ptr<CUpdateProgressWnd> window;
    options.makeWindow = [&](CUpgradeMgr& mgr, const UpdateInfo& info) -> IUpdateWindowSink* {
        window = Open(L"ManualUpdate", &mgr);
        return window.get();
    };
    UpdateInfo info = Info(L"ManualUpdate");
    SetUpdateField(info.FileSize, L"1000");
    ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), info));
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    ASSERT_TRUE(window);
    ASSERT_EQ(engine->Count(), 1u);  // the manual type starts at once
    engine->Deliver("bad bytes");
    ASSERT_EQ(engine->Count(), 2u);
    engine->OnStarted(2, 0, 0, nullptr);
    char block[10] = {};
    now += 1;
    engine->OnWriteData(2, block, 1, sizeof(block), 0, 0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Text(*window, L"labelprogressnum") == "99%"; }));
    Grab(*window, "update-md5-retry");
    engine->OnCompleted(2, 0, 0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*window); }));
    EXPECT_FALSE(fs::exists(UpgradeFolder() / "tvr_main_setup.run"));
    EXPECT_TRUE(started.empty());
    // Given up: the client comes back and shows why at its start.
    EXPECT_EQ(clientStarts, 1);
    EXPECT_NE(UpdateReadiness::TakeNotice(UpgradeFolder().wstring()).find(L"更新失败"), std::wstring::npos);
}

// The manual type's window starts its download while it is made: a failure that
// comes before the window is returned still reaches it.
TEST_F(UpdateWindows, AManualWindowIsKnownBeforeItsDownloadStarts) {
    auto engine = boost::shared_ptr<ScriptedEngine>(new ScriptedEngine);
    engine->failAtOnce = true;
    CUpgradeMgr::Options options = MgrOptions(engine);
    std::unique_ptr<CUpdateProgressWnd> window;
    options.makeWindow = [&](CUpgradeMgr& mgr, const UpdateInfo&) -> IUpdateWindowSink* {
        window = Open(L"ManualUpdate", &mgr);
        return window.get();
    };
    ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), Info(L"ManualUpdate")));
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    ASSERT_TRUE(window);
    ASSERT_EQ(engine->Count(), 1u);
    ASSERT_TRUE(WaitFor([&] { return Visible(*window, L"update_error"); }));
    EXPECT_EQ(Text(*window, L"update_error"), "更新失败！");
    EXPECT_EQ(endings, 0);
    Grab(*window, "update-manual-failed-at-once");
    DestroyWindow(*window);
}

}  // namespace
