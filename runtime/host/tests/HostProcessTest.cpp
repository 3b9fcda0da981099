// The real TVR program as a child process: exit codes, the manifest, the
// single-instance hand-over, logging, crash reports and the orderly exit.
#include "HostHarness.h"
#include "ProcSignals.h"
#include "SpecialFiles.h"
#include "process/NamedLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>

using namespace hosttest;

namespace {

const std::string kMainWnd = "libTvrTestMainWnd.so";

// A program folder with the fixtures linked in under their library names.
void InstallFixtures(HostRun& run) {
    run.Link(FIXTURE_MAINWND, kMainWnd);
    run.Link(FIXTURE_A, "libTvrTestA.so");
    run.Link(FIXTURE_B, "libTvrTestB.so");
    run.Link(FIXTURE_FAIL, "libTvrTestFail.so");
    run.Link(FIXTURE_CRASH, "libTvrTestCrash.so");
    run.Link(FIXTURE_BLOCK, "libTvrTestBlock.so");
    run.Link(FIXTURE_HANG_AT_END, "libTvrTestHangAtEnd.so");
    run.Link(FIXTURE_SLOW_END, "libTvrTestSlowEnd.so");
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            out.push_back(e.path().string());
    return out;
}

// Index of a line in the record, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

TEST(Host, ExitCodesBeforeTheLoop) {
    struct Case {
        const char* what;
        void (*setUp)(HostRun&);
        int code;
    } cases[] = {
        {"core library missing", [](HostRun& r) { r.Remove("libTvrAppCore.so"); }, 1},
        {"core library without its export", [](HostRun& r) { r.Link(FIXTURE_CORE_NOEXPORT, "libTvrAppCore.so"); }, 1},
        {"core library gives no core", [](HostRun& r) { r.Link(FIXTURE_CORE_NULL, "libTvrAppCore.so"); }, 1},
        {"manifest missing", [](HostRun& r) { r.Remove("TvrPlugin.xml"); }, 1},
        {"manifest malformed", [](HostRun& r) { r.Manifest("<appplugins><appplugin version=\"1\"><item>x"); }, 1},
        {"manifest without items", [](HostRun& r) { r.Manifest("<appplugins><appplugin/></appplugins>"); }, 1},
    };
    for (const Case& c : cases) {
        HostRun run;
        InstallFixtures(run);
        run.ManifestOf({"libTvrMainCore.so", kMainWnd});
        c.setUp(run);
        const Outcome o = run.Run();
        EXPECT_TRUE(o.exited && o.code == c.code) << c.what << ": " << o << "\n" << run.AllOutput();
        EXPECT_FALSE(run.Recorded("loaded:mainwnd")) << c.what;
    }
}

TEST(Host, RunningUpdaterForbidsTheStart) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", kMainWnd});
    run.Link(FIXTURE_UPDATER, "TvrUpdate");
    // The updater's lock, held as the updater holds it, for the same user.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", run.runtimeDir().c_str(), 1);
    std::unique_ptr<Platform::NamedLock> updater;
    ASSERT_EQ(Platform::NamedLock::TryAcquire("_TolvarenUpgrade_", updater), Platform::NamedLock::Result::Acquired);
    const Outcome o = run.Run();
    updater.reset();
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_TRUE(o.exited && o.code == 0) << o << run.AllOutput();
    EXPECT_TRUE(run.Record().empty());
    EXPECT_FALSE(fs::exists(run.bin() + "/updater.record"));
}

TEST(Host, EveryItemIsTriedAndAFailureEndsWithOne) {
    struct Case {
        const char* what;
        const char* third;
    } cases[] = {
        {"missing library", "libMissing.so"},
        {"start-up fails", "libTvrTestFail.so"},
    };
    for (const Case& c : cases) {
        HostRun run;
        InstallFixtures(run);
        run.ManifestOf({"libTvrMainCore.so", "libTvrTestA.so", c.third, "libTvrTestB.so", kMainWnd});
        const Outcome o = run.Run();
        EXPECT_TRUE(o.exited && o.code == 1) << c.what << ": " << o << run.AllOutput();
        const auto lines = run.Record();
        // The items after the failing one were loaded; no window was made; all
        // loaded plug-ins went again, newest first.
        EXPECT_GE(IndexOf(lines, "loaded:B"), 0) << c.what;
        EXPECT_GE(IndexOf(lines, "loaded:mainwnd"), 0) << c.what;
        EXPECT_EQ(IndexOf(lines, "create:"), -1) << c.what;
        const int mw = IndexOf(lines, "shutdown:mainwnd"), b = IndexOf(lines, "shutdown:B"),
                  a = IndexOf(lines, "shutdown:A");
        EXPECT_TRUE(mw >= 0 && mw < b && b < a) << c.what;
    }
}

// A close request, or the hang-up of the terminal the client was started
// from, ends it in order: the exit event, then the plug-ins' shut-down, 0.
TEST(Host, RunsUntilAskedToCloseAndEndsInOrder) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        HostRun run;
        InstallFixtures(run);
        run.ManifestOf({"libTvrMainCore.so", "libTvrComm.so", kMainWnd}, "log=\"1\" logkey=\"FixtureKey\" loglevel=\"6\"");
        const pid_t pid = run.Start({"-LG", "key with blanks", "\xe6\xb8\xb8\xe6\x88\x8f"});
        ASSERT_TRUE(run.WaitForRecord("create:-LG \"key with blanks\" \xe6\xb8\xb8\xe6\x88\x8f")) << run.AllOutput();
        EXPECT_TRUE(run.Recorded("queue:yes"));
        EXPECT_TRUE(run.Recorded("logconfig:1:6"));
        ::kill(pid, sig);
        const Outcome o = run.Wait(pid);
        EXPECT_TRUE(o.exited && o.code == 0) << "signal " << sig << ": " << o << run.AllOutput();
        const auto lines = run.Record();
        const int exitEvent = IndexOf(lines, "event100"), shutdown = IndexOf(lines, "shutdown:mainwnd");
        EXPECT_TRUE(exitEvent >= 0 && exitEvent < shutdown) << "signal " << sig;
    }
}

using tvrtest::InSet;
using tvrtest::SignalSet;

// Started with SIGHUP ignored (nohup), the client outlives the terminal: the
// hang-up stays ignored and the client serves on; a close request still ends it.
TEST(Host, UnderNohupAHangUpLeavesTheClientRunning) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", kMainWnd});
    const pid_t pid = run.Start({}, StartedWith{{SIGHUP}, {}});
    ASSERT_TRUE(run.WaitForRecord("create:")) << run.AllOutput();
    EXPECT_TRUE(InSet(SignalSet(pid, "SigIgn"), SIGHUP)) << "the hang-up is no longer ignored";
    ::kill(pid, SIGHUP);
    // Still serving after it: a second instance's command line is taken.
    Outcome o = run.Run({"-PG", "5"});
    EXPECT_TRUE(o.exited && o.code == 1) << o;
    EXPECT_TRUE(run.WaitForRecord("copydata:0:-PG 5")) << run.AllOutput();
    EXPECT_FALSE(run.Recorded("event100"));
    ::kill(pid, SIGTERM);
    o = run.Wait(pid);
    EXPECT_TRUE(o.exited && o.code == 0) << o << run.AllOutput();
}

// What a starter leaves behind is undone at the start: with SIGCHLD ignored
// the end of a child could not be read (an opener's failure went untold), and
// with signals blocked no close request was ever served.
TEST(Host, SignalsTheStarterIgnoredOrBlockedAreUndone) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", "libTvrComm.so", kMainWnd});
    // xdg-open of a machine without a browser: it fails.
    const std::string fakeBin = run.root() + "/fake-bin";
    WriteFile(fakeBin + "/xdg-open", "#!/bin/sh\nexit 3\n");
    ::chmod((fakeBin + "/xdg-open").c_str(), 0755);
    run.SetEnv("PATH", fakeBin + ":" + std::getenv("PATH"));
    const std::vector<int> all = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD};
    const pid_t pid = run.Start({"-fixture-open-page"}, StartedWith{{SIGCHLD}, all});
    ASSERT_TRUE(run.WaitForRecord("open:started")) << run.AllOutput();
    EXPECT_TRUE(run.WaitForRecord("open-failed:https://example.test/page")) << "the opener's end was not read";
    EXPECT_EQ(SignalSet(pid, "SigBlk") & 0x7fffffffull, 0u);
    EXPECT_FALSE(InSet(SignalSet(pid, "SigIgn"), SIGCHLD));
    ::kill(pid, SIGTERM);
    const Outcome o = run.Wait(pid, 60000);
    EXPECT_TRUE(o.exited && o.code == 0) << o << run.AllOutput();
    const auto lines = run.Record();
    const int exitEvent = IndexOf(lines, "event100"), shutdown = IndexOf(lines, "shutdown:mainwnd");
    EXPECT_TRUE(exitEvent >= 0 && exitEvent < shutdown);
}

// The names the host's log may have: "<start time>(Tvr).log", for each second
// from a little before now to a generous bound after it, so that the client
// started now finds its own name taken.
std::vector<std::string> HostLogNames(const HostRun& run, int seconds) {
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    for (int i = -2; i < seconds; ++i) {
        const std::time_t at = now + i;
        std::tm tm{};
        localtime_r(&at, &tm);
        char stem[32];
        std::strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", &tm);
        names.push_back(run.stateDir() + "/Log/" + stem + "(Tvr).log");
    }
    return names;
}

// Whatever takes the client's log name (the shared table) is neither waited on
// nor written, cut or re-moded through: the client starts, runs and ends in
// order without its log, told in one line on standard error.
TEST(Host, TheLogsNameTakenByNoFileOfItsOwnNeitherHangsNorIsWrittenThrough) {
    for (const tvrtest::TakenCase& c : tvrtest::LogNameCases()) {
        SCOPED_TRACE(c.name);
        HostRun run;
        InstallFixtures(run);
        run.ManifestOf({"libTvrMainCore.so", kMainWnd}, "", "7");
        const fs::path target = run.root() + "/outside";
        std::vector<int> sockets;
        const std::vector<std::string> names = HostLogNames(run, 180);
        for (const std::string& name : names)
            if (const int fd = tvrtest::TakeName(name, c.by, target); fd >= 0)
                sockets.push_back(fd);
        const pid_t pid = run.Start();
        const bool started = run.WaitForRecord("create:");
        EXPECT_TRUE(started) << "the client waited on its log\n" << run.AllOutput();
        ::kill(pid, SIGTERM);
        const Outcome o = run.Wait(pid);
        EXPECT_TRUE(o.exited && o.code == 0) << o << run.AllOutput();
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written, cut or re-moded through the name";
        const std::string told = run.Output(pid);
        size_t lines = 0, at = 0;
        for (size_t pos = told.find("is not written ("); pos != std::string::npos;
             pos = told.find("is not written (", pos + 1), ++lines)
            at = pos;
        EXPECT_EQ(lines, 1u) << told;
        const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return told.rfind("TVR: the log " + name + " ", at) != std::string::npos;
        });
        EXPECT_TRUE(named) << "the client's log was not one of the names taken\n" << told;
        for (const int fd : sockets)
            ::close(fd);
    }
}

// A modal box that the main window shows while it is made (its skin is missing)
// runs a loop of its own: a close request ends it, and the host's loop after
// it, and the client exits in order with 0.
TEST(Host, ACloseRequestEndsTheClientWhateverBoxIsOpen) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", "libTvrComm.so", kMainWnd});
    const pid_t pid = run.Start({"-fixture-modal-box"});
    ASSERT_TRUE(run.WaitForRecord("modal-box")) << run.AllOutput();
    ::kill(pid, SIGTERM);
    const Outcome o = run.Wait(pid);
    EXPECT_TRUE(o.exited && o.code == 0) << o << run.AllOutput();
    // In order: the box ended, and so did the loop that follows it; the hard
    // stop did not have to cut it short.
    EXPECT_TRUE(run.Recorded("modal-box-closed"));
    EXPECT_TRUE(run.Recorded("shutdown:mainwnd"));
    EXPECT_EQ(run.AllOutput().find("did not finish"), std::string::npos) << run.AllOutput();
}

// With the user-interface thread stuck, neither the exit request nor anything
// else on the event loop runs: the hard stop still ends the client, within its
// 10 s, and not with 0, since the exit was cut short. (An unstuck client ends
// with 0: RunsUntilAskedToCloseAndEndsInOrder.)
TEST(Host, ACloseRequestEndsTheClientWithItsUserInterfaceThreadStuck) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", "libTvrComm.so", kMainWnd, "libTvrTestBlock.so"});
    const pid_t pid = run.Start();
    ASSERT_TRUE(run.WaitForRecord("blocking")) << run.AllOutput();
    const auto asked = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    const Outcome o = run.Wait(pid, 60000);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(o.exited && o.code == 128 + SIGTERM) << o << "\n" << run.AllOutput();
    // The limit is 10 s from the request; the rest is a loaded machine's slack.
    EXPECT_GE(took, std::chrono::milliseconds(9500));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_FALSE(run.Recorded("event100"));
    EXPECT_NE(run.Output(pid).find("did not finish within 10000 ms"), std::string::npos) << run.Output(pid);
}

// After main, the exit handlers run: a sanitizer build's leak check takes
// seconds there, and a library's destructor may hang. Once a close request was
// made, the end has a limit of its own from its start (setting
// "ExitEndLimitMs"): an end that hangs is cut short with 128 + the signal; one
// that is slow but within it ends as the orderly exit did, with 0, even past
// the orderly exit's 10 s.
TEST(Host, TheProgramsEndAfterACloseRequestHasALimitOfItsOwn) {
    struct Case {
        const char* what;
        const char* plugin;
        const char* limitMs;
        int code;
        bool ended;  // the fixture's slow destructor finished
    } cases[] = {
        {"a destructor that hangs", "libTvrTestHangAtEnd.so", "2000", 128 + SIGTERM, false},
        {"a slow destructor within the limit", "libTvrTestSlowEnd.so", nullptr, 0, true},
    };
    for (const Case& c : cases) {
        HostRun run;
        InstallFixtures(run);
        run.ManifestOf({"libTvrMainCore.so", "libTvrComm.so", kMainWnd, c.plugin});
        if (c.limitMs)
            run.Settings({{"ExitEndLimitMs", c.limitMs}});
        const pid_t pid = run.Start();
        ASSERT_TRUE(run.WaitForRecord("create:")) << c.what << "\n" << run.AllOutput();
        ::kill(pid, SIGTERM);
        const Outcome o = run.Wait(pid, 90000);
        EXPECT_TRUE(o.exited && o.code == c.code) << c.what << ": " << o << "\n" << run.AllOutput();
        // The orderly exit itself was done: the end is what took long.
        EXPECT_TRUE(run.Recorded("shutdown:mainwnd")) << c.what;
        EXPECT_TRUE(run.Recorded("ending")) << c.what;
        EXPECT_EQ(run.Recorded("ended"), c.ended) << c.what;
        const bool cut = run.Output(pid).find("did not finish") != std::string::npos;
        EXPECT_EQ(cut, !c.ended) << c.what << "\n" << run.Output(pid);
        if (!c.ended) {
            EXPECT_NE(run.Output(pid).find("the program's end (exit handlers) did not finish within 2000 ms"),
                      std::string::npos)
                << run.Output(pid);
        }
    }
}

TEST(Host, SecondInstanceHandsOverItsCommandLine) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", kMainWnd});
    const pid_t first = run.Start({"-autorun"});
    ASSERT_TRUE(run.WaitForRecord("create:-autorun")) << run.AllOutput();
    EXPECT_EQ(run.Count("shown"), 0u);  // kept hidden
    {
        // The instance lock carries the client's fixed name, in the user's runtime folder.
        const std::string saved = std::getenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_RUNTIME_DIR", run.runtimeDir().c_str(), 1);
        EXPECT_TRUE(Platform::NamedLock::IsHeld("c24c40f5-aa45-4c85-a656-1fedcef9aa7c"));
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }

    // With a command line: the frame is restored and takes the text.
    Outcome o = run.Run({"-PG", "42"});
    EXPECT_TRUE(o.exited && o.code == 1) << o;
    EXPECT_TRUE(run.WaitForRecord("copydata:0:-PG 42", 10000)) << run.AllOutput();
    EXPECT_GE(run.Count("shown"), 1u);

    // Without one: only restored, nothing handed over.
    const size_t copies = run.Record().size();
    o = run.Run();
    EXPECT_TRUE(o.exited && o.code == 1) << o;
    size_t handedOver = 0;
    const auto lines = run.Record();
    for (size_t i = copies; i < lines.size(); ++i)
        handedOver += lines[i].rfind("copydata:", 0) == 0;
    EXPECT_EQ(handedOver, 0u);
    EXPECT_EQ(run.Count("create:-autorun"), 1u);  // no second client ever started

    // Over the channel's cap: not handed over, and the second instance says so.
    const pid_t tooLong = run.Start({std::string(70000, 'x')});
    o = run.Wait(tooLong);
    EXPECT_TRUE(o.exited && o.code == 1) << o;
    EXPECT_NE(run.Output(tooLong).find("was not handed over"), std::string::npos) << run.Output(tooLong);

    ::kill(first, SIGTERM);
    o = run.Wait(first);
    EXPECT_TRUE(o.exited && o.code == 0) << o << run.AllOutput();
}

// The instance lock is the user's: another user (another runtime folder and
// home) runs a client of their own at the same time.
TEST(Host, EachUserRunsTheirOwnClient) {
    HostRun mine, theirs;
    for (HostRun* run : {&mine, &theirs}) {
        InstallFixtures(*run);
        run->ManifestOf({"libTvrMainCore.so", kMainWnd});
    }
    const pid_t first = mine.Start();
    ASSERT_TRUE(mine.WaitForRecord("create:")) << mine.AllOutput();
    const pid_t second = theirs.Start({"-PG", "1"});
    ASSERT_TRUE(theirs.WaitForRecord("create:-PG 1")) << theirs.AllOutput();
    EXPECT_FALSE(mine.Recorded("copydata:0:-PG 1"));
    for (auto [run, pid] : {std::pair{&mine, first}, std::pair{&theirs, second}}) {
        ::kill(pid, SIGTERM);
        const Outcome o = run->Wait(pid);
        EXPECT_TRUE(o.exited && o.code == 0) << o;
    }
}

TEST(Host, SecondInstanceWithoutMainFrameJustEnds) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", "libTvrTestA.so"});
    const pid_t first = run.Start();
    ASSERT_TRUE(run.WaitForRecord("loaded:A")) << run.AllOutput();
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = run.Run({"-PG", "7"});
    EXPECT_TRUE(o.exited && o.code == 1) << o;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(run.Count("loaded:A"), 1u);
    ::kill(first, SIGTERM);
    EXPECT_TRUE(run.Wait(first).code == 0) << run.AllOutput();
}

TEST(Host, LogConfigurationComesFromTheManifest) {
    for (const char* level : {"7", "4"}) {
        HostRun run;
        InstallFixtures(run);
        run.ManifestOf({"libTvrMainCore.so", kMainWnd}, "", level);
        const pid_t pid = run.Start();
        ASSERT_TRUE(run.WaitForRecord("loaded:mainwnd")) << run.AllOutput();
        EXPECT_TRUE(run.Recorded("logconfig:0:7"));  // a key the manifest does not enable
        ::kill(pid, SIGTERM);
        EXPECT_EQ(run.Wait(pid).code, 0);
        const std::string log = run.hostLog();
        if (std::string(level) == "7") {
            EXPECT_NE(log.find("wWinMain | begin tvr."), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("wWinMain | begin tvr."), std::string::npos) << log;  // a debug line
        }
    }
}

TEST(Host, CrashLeavesAReport) {
    HostRun run;
    InstallFixtures(run);
    run.Settings({{"CrashReportAddress", "crash@tolvaren.test"}});
    run.ManifestOf({"libTvrMainCore.so", kMainWnd, "libTvrTestCrash.so"});
    const Outcome o = run.Run();
    EXPECT_TRUE(!o.exited && o.signal == SIGSEGV) << o << run.AllOutput();
    EXPECT_TRUE(run.Recorded("crashing"));
    const auto reports = FilesIn(run.stateDir() + "/Crash");
    ASSERT_EQ(reports.size(), 1u) << run.AllOutput();
    const std::string text = ReadFile(reports[0]);
    EXPECT_NE(text.find("Application: Tolvaren\nVersion: " TVR_VERSION_STRING "\nContact: crash@tolvaren.test\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Signal: 11 (SIGSEGV)"), std::string::npos) << text;
    EXPECT_NE(text.find("Address: 0x0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("libTvrTestCrash.so"), std::string::npos) << text;  // the faulting frame's module
}

TEST(Host, FailedCrashSetUpDoesNotStopTheStart) {
    HostRun run;
    InstallFixtures(run);
    run.ManifestOf({"libTvrMainCore.so", kMainWnd});
    WriteFile(run.stateDir() + "/Crash", "a file where the crash folder belongs");
    const pid_t pid = run.Start();
    ASSERT_TRUE(run.WaitForRecord("create:")) << run.AllOutput();
    ::kill(pid, SIGTERM);
    const Outcome o = run.Wait(pid);
    EXPECT_TRUE(o.exited && o.code == 0) << o;
    std::string log;
    for (const std::string& f : FilesIn(run.stateDir() + "/Log"))
        log += ReadFile(f);
    EXPECT_NE((log + run.AllOutput()).find("crash reporting not installed"), std::string::npos);
}

}  // namespace
