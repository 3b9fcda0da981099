// The update-check window on Qt's offscreen platform with the real skin archive
// (each view grabbed to PNG, the results of every way out, the shared
// animation), and the manual update's hand-over: the manifest written through
// the host's code, the updater started as a real child process with its one
// argument, the client's exit, and what starts nothing.
#include "RecordingFrame.h"
#include "TestSkin.h"
#include "TvrReplyRecords.h"
#include "store/CUpdateHandOver.h"
#include "store/CUpdateWnd.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace DuiLib;
using kittest::Narrow;
using kittest::WaitFor;

namespace {

// The upgrade folder the host writes to, converted to a filesystem path through UTF-8.
fs::path UpgradeFolder() { return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUpgradePath())); }
fs::path Manifest() { return UpgradeFolder() / "UpGradeConfig.xml"; }

// Reads the whole file; a missing file reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Copies at most N - 1 characters into the fixed array and always ends it, so a longer text is cut
// rather than overrunning the field.
template <size_t N>
void Put(wchar_t (&field)[N], const std::wstring& text) {
    wcsncpy(field, text.c_str(), N - 1);
    field[N - 1] = L'\0';
}

// Starts from a zeroed record and fills every field the host reads: eight note lines, an https
// file address on port 1, a 32-character MD5 and the size as a decimal string.
UpdateInfoRecord Reply(const std::wstring& type, const std::wstring& version = L"1.0.0.2") {
    UpdateInfoRecord r{};
    Put(r.update_type, type);
    Put(r.version, version);
    Put(r.update_content,
        L"修复了若干问题\n新增了游戏库的搜索\n下载更快更稳定\n界面细节调整\n第五行说明\n第六行说明\n第七行说明\n第八行说明");
    Put(r.file, L"https://127.0.0.1:1/download/update/tvr_main_setup.run");
    Put(r.filemd5, std::wstring(32, L'a'));
    Put(r.filesize, L"1073741824");
    return r;
}

// The grab must produce a file Qt can load as an image; the name becomes the PNG's name under
// GRAB_DIR.
void Grab(HWND window, const std::string& name) {
    EXPECT_FALSE(QImage(QString::fromStdString(kittest::GrabWindow(window, GRAB_DIR, name))).isNull()) << name;
}

// A control missing from the skin counts as hidden instead of crashing.
bool Visible(CFramedDialog& w, const wchar_t* name) {
    CControlUI* c = w.GetPaintManager().FindControl(name);
    return c && c->IsVisible();
}

std::string Text(CFramedDialog& w, const wchar_t* name) {
    CControlUI* c = w.GetPaintManager().FindControl(name);
    // "<missing>" makes an absent control fail the comparison with a readable value.
    return c ? Narrow(c->GetText()) : std::string("<missing>");
}

// Sends the click notification straight to Notify, with no mouse input. The ASSERT on a missing
// control ends only this helper, not the calling test.
void Click(CFramedDialog& w, const wchar_t* name) {
    TNotifyUI msg;
    msg.sType = L"click";
    msg.pSender = w.GetPaintManager().FindControl(name);
    ASSERT_NE(msg.pSender, nullptr) << Narrow(name);
    w.Notify(msg);
}

class UpdateWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    void TearDown() override { kittest::Pump(30); }

    // Every window the tests open goes through creation with its shadow, centring and showing, as
    // a user would see it before a grab.
    std::unique_ptr<CUpdateWnd> Open() {
        auto w = std::make_unique<CUpdateWnd>();
        EXPECT_NE(w->CreateWithShadow(nullptr, L"检查更新"), nullptr);
        w->CenterWindow();
        w->ShowWindow(true, true);
        return w;
    }
};

TEST_F(UpdateWindow, EachReplyShowsItsView) {
    // Expected views: no reply and a failed check stay on updateload; Upgrade, Force and
    // ManualUpdate show checkupdate; NoUpdate and Silence show checkupdatetwo. A null grab means
    // no picture is taken.
    const struct {
        const wchar_t* type;  // null: no reply yet; "error": the check failed
        const wchar_t* view;
        const char* grab;
    } cases[] = {{nullptr, L"updateload", "update-checking"},
                 {L"error", L"updateload", "update-check-error"},
                 {L"Upgrade", L"checkupdate", "update-new-version"},
                 {L"Force", L"checkupdate", nullptr},
                 {L"ManualUpdate", L"checkupdate", nullptr},
                 {L"NoUpdate", L"checkupdatetwo", "update-no-update"},
                 {L"Silence", L"checkupdatetwo", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type ? Narrow(c.type) : "none");
        auto w = Open();
        if (c.type && std::wstring(c.type) == L"error")
            w->ShowCheckError();
        else if (c.type)
            w->ShowResult(c.type, L"1.0.0.2", Util::StringEncoding::fromUtf8("修复了若干问题\n第二行\n第三行\n第四行\n第五行\n第六行\n第七行"));
        // Exactly one of the three views is visible for each reply.
        for (const wchar_t* view : {L"updateload", L"checkupdate", L"checkupdatetwo"})
            EXPECT_EQ(Visible(*w, view), std::wstring(view) == c.view) << Narrow(view);
        const bool failed = c.type && std::wstring(c.type) == L"error";
        // On updateload, the error row and the checking row exclude each other.
        if (std::wstring(c.view) == L"updateload") {
            EXPECT_EQ(Visible(*w, L"horcheckerror"), failed);
            EXPECT_EQ(Visible(*w, L"checking"), !failed);
        }
        if (std::wstring(c.view) == L"checkupdate") {
            EXPECT_EQ(Text(*w, L"updatenum"), "1.0.0.2");
            // The seven characters of the notes' first line take 21 bytes in UTF-8, three each, so
            // the prefix checks that the first line arrived whole.
            EXPECT_EQ(Text(*w, L"LabelUpdatetext").substr(0, 21), "修复了若干问题");
        }
        if (c.grab) Grab(*w, c.grab);
        DestroyWindow(*w);
    }
}

// Only experibtn makes ShowModal return 1 and calls onAccept, and only once. Every cross, Esc and
// the system close return 2 without calling it.
TEST_F(UpdateWindow, OnlyUpdateNowEndsWithOne) {
    enum How { ClickIt, Escape, SystemClose };
    const struct {
        const wchar_t* type;
        How how;
        const wchar_t* control;
        UINT result;
    } cases[] = {{L"Upgrade", ClickIt, L"experibtn", 1},
                 {L"Upgrade", ClickIt, L"ignorebtn", 2},
                 {L"Upgrade", ClickIt, L"haveupdateclosebtn", 2},
                 {L"NoUpdate", ClickIt, L"knows", 2},
                 {L"NoUpdate", ClickIt, L"noupdateclosebtn", 2},
                 {nullptr, ClickIt, L"loadclosebtn", 2},
                 // Esc and the system close decline, like the crosses.
                 {L"Upgrade", Escape, nullptr, 2},
                 {nullptr, Escape, nullptr, 2},
                 {L"Upgrade", SystemClose, nullptr, 2},
                 {L"NoUpdate", SystemClose, nullptr, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type ? Narrow(c.type) : "checking") + " " + std::to_string(c.how) + " " +
                     (c.control ? Narrow(c.control) : ""));
        CUpdateWnd w;
        ASSERT_NE(w.CreateWithShadow(nullptr, L"检查更新"), nullptr);
        int accepted = 0;
        w.onAccept = [&] { ++accepted; };
        if (c.type) w.ShowResult(c.type, L"1.0.0.2", L"notes");
        // The action fires 20 ms later, inside the loop ShowModal runs, because ShowModal does not
        // return until the window ends.
        QTimer::singleShot(20, [&] {
            if (c.how == ClickIt) Click(w, c.control);
            if (c.how == Escape) SendMessage(w.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
            if (c.how == SystemClose) SendMessage(w.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        EXPECT_EQ(w.ShowModal(), c.result);
        EXPECT_EQ(accepted, c.result == 1 ? 1 : 0);
    }
}

TEST_F(UpdateWindow, TheAnimationCyclesTwelveFramesAcrossWindows) {
    auto first = Open();
    const int start = CUpdateWnd::AnimationFrame();
    // Twelve frames take 480 ms; wait for at least a full turn.
    int seen = 0, last = start;
    // Thirteen changes of the shared frame number mean a full cycle of twelve has passed; 5000 ms
    // bounds the wait.
    ASSERT_TRUE(WaitFor([&] {
        const int now = CUpdateWnd::AnimationFrame();
        if (now != last) ++seen, last = now;
        return seen >= 13;
    }, 5000));
    EXPECT_GE(CUpdateWnd::AnimationFrame(), 1);
    EXPECT_LE(CUpdateWnd::AnimationFrame(), CUpdateWnd::kAnimationFrames);
    DestroyWindow(*first);
    const int left = CUpdateWnd::AnimationFrame();
    auto second = Open();
    // The next window goes on from the shared counter (wrapping after twelve).
    EXPECT_EQ(CUpdateWnd::AnimationFrame(), left % CUpdateWnd::kAnimationFrames + 1);
    const std::string image = Narrow(second->GetPaintManager().FindControl(L"checkupprogress")->GetBkImage());
    // Frames are 34 pixels wide in one strip, so the frame after left = 5 starts at x = 5 * 34 =
    // 170, and its source rectangle is '170,0,204,34'.
    const int x = (left % CUpdateWnd::kAnimationFrames) * 34;
    EXPECT_NE(image.find("source='" + std::to_string(x) + ",0," + std::to_string(x + 34) + ",34'"), std::string::npos)
        << image;
    DestroyWindow(*second);
}

// The hand-over, with the frame's service calls recorded.
class HandOver : public UpdateWindow {
protected:
    // Each test starts without an upgrade folder. The three hooks replace the check address, the
    // process start and the readiness facts, so the hand-over's decisions can be steered and
    // observed.
    void SetUp() override {
        fs::remove_all(UpgradeFolder());
        handOver.checkAddress = [this] { return address; };
        // Records the program and argument as one line and answers with startOk instead of
        // starting anything.
        handOver.startUpdater = [this](const std::string& program, const std::string& argument) {
            started.push_back(program + " " + argument);
            return startOk;
        };
        // An installation the updater can act on, unless a test says otherwise.
        handOver.readinessFacts = [this](const UpdateInfo& info) {
            // Remembers the MD5 it was asked about, so tests can see that the readiness check used
            // the reply's value.
            checkedMd5 = info.MD5;
            return facts;
        };
    }
    // Runs the menu command; the service's check answers with reply (or fails),
    // then act runs on the window.
    void RunCommand(const UpdateInfoRecord* reply, std::function<void(CUpdateWnd&)> act) {
        // OnCheckUpdateCommand calls the frame's CheckVersion, which here schedules the reply 10
        // ms later and act 10 ms after that. act dereferences Window(), so the command must have
        // opened the window by then.
        frame.onCheckVersion = [this, reply, act] {
            QTimer::singleShot(10, [this, reply, act] {
                if (reply)
                    handOver.OnUpdateInfo(*reply);
                else
                    handOver.OnCheckVersionFailed();
                QTimer::singleShot(10, [this, act] { act(*handOver.Window()); });
            });
        };
        handOver.OnCheckUpdateCommand();
    }

    RecordingFrame frame;
    CUpdateHandOver handOver{frame};
    std::string address = "https://store.example.test/api/chkversion";
    std::vector<std::string> started;
    bool startOk = true;
    UpdateReadiness::Facts facts = ReadyFacts();
    std::wstring checkedMd5;

    static UpdateReadiness::Facts ReadyFacts() {
        UpdateReadiness::Facts ready;
        ready.installed = true;
        ready.display = true;
        return ready;
    }
};

TEST_F(HandOver, TheManifestHoldsOneUpgradeWithSixChildrenInOrder) {
    fs::create_directories(UpgradeFolder());
    std::ofstream(Manifest()) << "<Upgrade><Version>0.9</Version><Url>old</Url><Extra/></Upgrade>";
    handOver.OnUpdateInfo(Reply(L"Upgrade", L"1.0.0.2"));
    const std::string xml = ReadFile(Manifest());
    std::vector<std::string> names;
    // The pattern takes the name of each opening or empty tag in file order, so a leftover Extra
    // or a repeated element would show up in names.
    const std::regex open("<([A-Za-z0-9]+)[ />]");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), open); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    EXPECT_EQ(names, (std::vector<std::string>{"Upgrade", "UpdateContent", "FileSize", "UpdateType", "Url", "MD5",
                                               "Version"}))
        << xml;
    EXPECT_NE(xml.find("<Version>1.0.0.2</Version>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("修复了若干问题"), std::string::npos);
    EXPECT_EQ(xml.find("CDATA"), std::string::npos);
    UpdateInfo read;
    // The written file must load back through UpgradeManifest::Load with the reply's type and
    // address.
    ASSERT_TRUE(UpgradeManifest::Load(handOver.UpgradeFolder(), read));
    EXPECT_EQ(std::wstring(read.UpdateType), L"Upgrade");
    EXPECT_EQ(std::wstring(read.Url), L"https://127.0.0.1:1/download/update/tvr_main_setup.run");
}

TEST_F(HandOver, NoUpdateAndUntrustedRepliesWriteNothing) {
    fs::create_directories(UpgradeFolder());
    std::ofstream(Manifest()) << "<Upgrade><Version>0.9</Version></Upgrade>";
    // A NoUpdate reply leaves the older manifest unchanged byte for byte and leaves the
    // hand-over's upgrade folder empty.
    handOver.OnUpdateInfo(Reply(L"NoUpdate"));
    EXPECT_EQ(ReadFile(Manifest()), "<Upgrade><Version>0.9</Version></Upgrade>");
    EXPECT_TRUE(handOver.UpgradeFolder().empty());

    // With a plain-http check address, even a Force reply is not taken: the manifest stays as it
    // was and no update type is kept.
    address = "http://store.example.test/api/chkversion";
    handOver.OnUpdateInfo(Reply(L"Force"));
    EXPECT_EQ(ReadFile(Manifest()), "<Upgrade><Version>0.9</Version></Upgrade>");
    EXPECT_EQ(std::wstring(handOver.Info().UpdateType), L"");
}

TEST_F(HandOver, AcceptingStartsTheUpdaterWithTheFolderBetweenBarsAndExits) {
    const UpdateInfoRecord reply = Reply(L"Upgrade");
    RunCommand(&reply, [](CUpdateWnd& w) {
        EXPECT_TRUE(Visible(w, L"checkupdate"));
        Grab(w.GetHWND(), "update-before-accept");
        Click(w, L"experibtn");
    });
    const std::string folder = UpgradeFolder().string();
    // The folder must end in a slash, and the updater gets it as one argument between two bars.
    ASSERT_EQ(folder.back(), '/');
    EXPECT_EQ(started, std::vector<std::string>{Util::StringEncoding::toUtf8(handOver.updaterPath) + " |" + folder + "|"});
    // Accepting reports the action and then exits the client, after the CheckVersion the command
    // started with.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CheckVersion", "ReportAction 2003", "ExitApp"}));
}

TEST_F(HandOver, WhatStartsNothing) {
    const UpdateInfoRecord upgrade = Reply(L"Upgrade");
    const UpdateInfoRecord none = Reply(L"NoUpdate");
    // Every way out except accepting an offered update leaves only the CheckVersion call and
    // starts nothing. A failed check shows its error row before the cross closes it.
    const struct {
        const char* what;
        const UpdateInfoRecord* reply;
        std::function<void(CUpdateWnd&)> act;
        std::vector<std::string> calls;
    } cases[] = {
        {"Esc", &upgrade, [](CUpdateWnd& w) { SendMessage(w.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0); }, {"CheckVersion"}},
        {"system close", &upgrade, [](CUpdateWnd& w) { SendMessage(w.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0); },
         {"CheckVersion"}},
        {"cancel", &upgrade, [](CUpdateWnd& w) { Click(w, L"ignorebtn"); }, {"CheckVersion"}},
        {"no update", &none, [](CUpdateWnd& w) { Click(w, L"knows"); }, {"CheckVersion"}},
        {"failed check", nullptr,
         [](CUpdateWnd& w) {
             EXPECT_TRUE(Visible(w, L"horcheckerror"));
             Click(w, L"loadclosebtn");
         },
         {"CheckVersion"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case removes the folder, so no manifest from an earlier case can be started.
        fs::remove_all(UpgradeFolder());
        frame.calls.clear();
        RunCommand(c.reply, c.act);
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(frame.calls, c.calls);
    }
}

TEST_F(HandOver, AcceptingWithoutManifestOrWhenTheUpdaterFailsKeepsTheClient) {
    // Accepted, but the manifest went missing: nothing starts.
    const UpdateInfoRecord reply = Reply(L"Upgrade");
    RunCommand(&reply, [](CUpdateWnd& w) {
        // Removing the manifest between the offer and the click shows that the updater starts only
        // when the manifest exists at the moment of accepting.
        fs::remove(Manifest());
        Click(w, L"experibtn");
    });
    EXPECT_TRUE(started.empty());
    // The updater cannot be started: no exit.
    frame.calls.clear();
    // A failed start is still tried once and reported, but the client does not exit.
    startOk = false;
    RunCommand(&reply, [](CUpdateWnd& w) { Click(w, L"experibtn"); });
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CheckVersion", "ReportAction 2003"}));
}

// The manual check answers as the host's start-up check does: an update the
// updater would refuse is not offered, and however its window ends (even
// through the hidden "立即更新"), the client is not closed. One already applied
// to this installation shows the no-update view; any other refusal says why.
TEST_F(HandOver, AnUpdateTheUpdaterWouldRefuseIsNotOfferedAndNeverClosesTheClient) {
    // Each variant changes one fact from ready: already applied, refused before, or not installed.
    UpdateReadiness::Facts applied = ReadyFacts(), refused = ReadyFacts(), elsewhere = ReadyFacts();
    applied.appliedBefore = true;
    refused.refusedBefore = true;
    elsewhere.installed = false;
    // Two replies that fail on their own content: one has an http file address and the other an
    // empty MD5.
    UpdateInfoRecord plainHttp = Reply(L"ManualUpdate");
    Put(plainHttp.file, L"http://127.0.0.1:1/download/update/tvr_main_setup.run");
    UpdateInfoRecord noMd5 = Reply(L"ManualUpdate");
    Put(noMd5.filemd5, L"");
    const struct {
        const char* what;
        UpdateInfoRecord reply;
        UpdateReadiness::Facts facts;
        UpdateReadiness::Verdict verdict;
        const char* grab;
    } cases[] = {
        {"applied to this installation", Reply(L"ManualUpdate"), applied, UpdateReadiness::Verdict::AppliedBefore,
         "update-applied-before"},
        {"forced, applied to this installation", Reply(L"Force"), applied, UpdateReadiness::Verdict::AppliedBefore,
         nullptr},
        {"could not be unpacked before", Reply(L"ManualUpdate"), refused, UpdateReadiness::Verdict::RefusedBefore,
         "update-refused-before"},
        {"not an installation", Reply(L"Upgrade"), elsewhere, UpdateReadiness::Verdict::NotInstalled,
         "update-not-installed"},
        {"not HTTPS", plainHttp, ReadyFacts(), UpdateReadiness::Verdict::NotHttps, nullptr},
        {"no MD5", noMd5, ReadyFacts(), UpdateReadiness::Verdict::NoMd5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UpgradeFolder());
        frame.calls.clear();
        facts = c.facts;
        checkedMd5.clear();
        RunCommand(&c.reply, [&c](CUpdateWnd& w) {
            const bool applied = c.verdict == UpdateReadiness::Verdict::AppliedBefore;
            // None of these offers reaches the update view. AppliedBefore shows the no-update
            // view, and every other verdict shows the error row with UserText for that verdict.
            EXPECT_FALSE(Visible(w, L"checkupdate"));
            EXPECT_EQ(Visible(w, L"checkupdatetwo"), applied);
            if (!applied) {
                EXPECT_TRUE(Visible(w, L"horcheckerror"));
                EXPECT_EQ(Text(w, L"checkerrortext"), Narrow(UpdateReadiness::UserText(c.verdict).c_str()));
            }
            if (c.grab) Grab(w.GetHWND(), c.grab);
            // The click reaches experibtn even though its view is hidden, showing that it still
            // starts nothing.
            Click(w, L"experibtn");
        });
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(std::count(frame.calls.begin(), frame.calls.end(), "ExitApp"), 0);
        // The readiness facts were requested with the reply's MD5, including the empty one.
        EXPECT_EQ(checkedMd5, std::wstring(c.reply.filemd5));
    }
    // The next offer the updater will act on is handed over as before.
    facts = ReadyFacts();
    frame.calls.clear();
    const UpdateInfoRecord ready = Reply(L"ManualUpdate");
    RunCommand(&ready, [](CUpdateWnd& w) { Click(w, L"experibtn"); });
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CheckVersion", "ReportAction 2003", "ExitApp"}));
}

TEST_F(HandOver, OfflineShowsTheNoticeAndNoWindow) {
    // Offline, the command only shows the notice; it never calls CheckVersion or opens a window.
    frame.networkAlive = false;
    handOver.OnCheckUpdateCommand();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"ShowNotice 您已处于离线状态，请检查网络."});
    EXPECT_EQ(handOver.Window(), nullptr);
}

TEST_F(HandOver, TheRealUpdaterProcessGetsOneArgument) {
    // A stand-in updater that writes its arguments, one a line, beside itself.
    const fs::path dir = kittest::MakeTempDir("fake-updater");
    const fs::path script = fs::path(dir) / "TvrUpdate";
    const fs::path out = fs::path(dir) / "args.txt";
    // The script writes to a temporary name and renames it, so args.txt exists only once it is
    // complete, and WaitFor never sees a half-written file.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out.string()
                          << ".tmp\"\nmv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    // owner_all gives the owner execute permission, so the script can run as a child process.
    fs::permissions(script, fs::perms::owner_all);
    CUpdateHandOver real(frame);
    real.checkAddress = [] { return std::string("https://store.example.test/api/chkversion"); };
    real.readinessFacts = [](const UpdateInfo&) { return ReadyFacts(); };
    real.updaterPath = Util::StringEncoding::fromUtf8(script.string());
    frame.onCheckVersion = [&] {
        QTimer::singleShot(10, [&] {
            real.OnUpdateInfo(Reply(L"Force"));
            QTimer::singleShot(10, [&] { Click(*real.Window(), L"experibtn"); });
        });
    };
    real.OnCheckUpdateCommand();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }, 10000));
    // A single argument line holding the upgrade folder between bars proves the folder reached the
    // process as one argument.
    EXPECT_EQ(ReadFile(out), "|" + UpgradeFolder().string() + "|\n");
    // The client exits after the real start succeeds.
    EXPECT_EQ(frame.calls.back(), "ExitApp");
}

}  // namespace
