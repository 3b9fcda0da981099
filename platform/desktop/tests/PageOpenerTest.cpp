#include "desktop/PageOpener.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include "FifoGate.h"
#include "SpecialFiles.h"
#include "UnloadOnThread.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>
#include <sstream>
#include <thread>

using Platform::PageOpener;
using Util::StringEncoding;

namespace fs = std::filesystem;

namespace {

// A fake xdg-open first on PATH that appends each of its arguments, one per
// line and framed by "<" and ">", to a record file, then writes a done mark.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(std::getenv("HOME")) / "fake-bin";
        fs::remove_all(dir);
        fs::create_directories(dir);
        record = dir / "record";
        std::ofstream(dir / "xdg-open") << "#!/bin/sh\n"
                                           "echo \"argc=$#\" >> '" << record.string() << "'\n"
                                           "for a in \"$@\"; do printf '<%s>\\n' \"$a\" >> '" << record.string() << "'; done\n"
                                           "echo done >> '" << record.string() << "'\n";
        fs::permissions(dir / "xdg-open", fs::perms(0755));
        savedPath = std::getenv("PATH");
        // A relative entry first: it must never be searched.
        setenv("PATH", ("relative-bin:" + dir.string() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    // Waits for the fake to have run count times; returns the record.
    std::string WaitForRecord(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(record);
            std::stringstream s;
            s << in.rdbuf();
            int done = 0;
            for (size_t pos = 0; (pos = s.str().find("done\n", pos)) != std::string::npos; ++pos)
                ++done;
            if (done >= count)
                return s.str();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "timed out";
    }

    // What the opened programs wrote, from the log folder.
    static std::string OpenerOutput() {
        std::string all;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(
                 StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath()), ec)) {
            static constexpr std::string_view kEnd = "(xdg-open).log";
            const std::string name = entry.path().filename().string();
            if (name.size() > kEnd.size() && name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) == 0) {
                std::ifstream in(entry.path());
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        return all;
    }

    fs::path dir, record;
    std::string savedPath;
};

// The browser or file manager that xdg-open starts (here grep, yes), and what
// that starts in turn (a terminal from the file manager), runs as if started
// from the desktop: no signal ignored or blocked, even when the client ignores
// SIGPIPE, and in a session of its own, away from the terminal the client
// may have been started from, whose hang-up would end it.
TEST_F(FakeXdgOpen, OpenedProgramStartsWithDefaultSignalsInASessionOfItsOwn) {
    std::ofstream(dir / "xdg-open", std::ios::trunc)
        << "#!/bin/sh\n"
           "{ grep -E '^Sig(Ign|Blk):' /proc/self/status; echo \"pid=$$\"; echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";\n"
           "  (yes; echo \"yes=$?\" >> '" << record.string() << "') | head -1 > /dev/null; } >> '" << record.string() << "'\n"
           "echo done >> '" << record.string() << "'\n";
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);
    const bool opened = PageOpener::OpenUrl(L"https://example.test/signals");
    ::sigaction(SIGPIPE, &saved, nullptr);
    ASSERT_TRUE(opened);
    std::istringstream lines(WaitForRecord(1));
    std::map<std::string, std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        const size_t split = line.find_first_of(":=");
        if (split != std::string::npos)
            seen[line.substr(0, split)] = line.substr(split + 1);
    }
    // The standard signals (1 to 31); the C library's own above them are its business.
    for (const char* field : {"SigIgn", "SigBlk"}) {
        ASSERT_TRUE(seen.count(field)) << field;
        EXPECT_EQ(std::stoull(seen[field], nullptr, 16) & 0x7fffffffull, 0u) << field << seen[field];
    }
    EXPECT_EQ(seen["yes"], "141") << "yes | head -1: not ended by its broken pipe";
    EXPECT_EQ(seen["sid"], seen["pid"]) << "not the leader of a session of its own";
    EXPECT_NE(seen["sid"], std::to_string(::getsid(0)));
}

// An xdg-open whose end nobody can read (reaped by something else first:
// here the kernel, while the client ignores SIGCHLD) did not fail: nothing is
// told. A real failure afterwards still is.
TEST_F(FakeXdgOpen, OpenerReapedElsewhereIsNoFailure) {
    const fs::path pidFile = dir / "opener.pid";
    std::ofstream(dir / "xdg-open", std::ios::trunc) << "#!/bin/sh\n"
                                                        "echo $$ > '" << pidFile.string() << "'\n"
                                                        "exit ${FAKE_XDG_EXIT:-0}\n";
    std::mutex lock;
    std::vector<std::string> failed;
    PageOpener::SetFailureHandler([&](PageOpener::Target, const std::string& address) {
        std::lock_guard<std::mutex> hold(lock);
        failed.push_back(address);
    });
    auto failures = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return failed;
    };
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &saved);
    EXPECT_TRUE(PageOpener::OpenUrl(L"https://example.test/opened"));
    pid_t opener = -1;
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return bool(std::ifstream(pidFile) >> opener); }, std::chrono::seconds(60),
                                   std::chrono::milliseconds(5)));
    // Gone (the kernel reaped it) before the next opener starts, whose end
    // the reaper therefore reads after this one's.
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return ::kill(opener, 0) != 0 && errno == ESRCH; },
                                   std::chrono::seconds(60), std::chrono::milliseconds(5)));
    ::sigaction(SIGCHLD, &saved, nullptr);

    setenv("FAKE_XDG_EXIT", "4", 1);
    EXPECT_TRUE(PageOpener::OpenUrl(L"https://example.test/failed"));
    unsetenv("FAKE_XDG_EXIT");
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return !failures().empty(); }, std::chrono::seconds(60),
                                   std::chrono::milliseconds(5)));
    EXPECT_EQ(failures(), std::vector<std::string>{"https://example.test/failed"});
    PageOpener::SetFailureHandler({});
}

TEST_F(FakeXdgOpen, WebAddressGoesAsOneArgument) {
    // Shell words, a quote and a command substitution reach xdg-open untouched.
    const std::wstring url = L"https://127.0.0.1:8443/store/\u6E38\u620F?q=a'b&x=$(touch%20/tmp/never)#top";
    ASSERT_TRUE(PageOpener::OpenUrl(url));
    EXPECT_EQ(WaitForRecord(1), "argc=1\n<" + StringEncoding::toUtf8(url) + ">\ndone\n");
    EXPECT_FALSE(fs::exists("/tmp/never"));
}

TEST_F(FakeXdgOpen, RefusedAddressesNeverReachTheOpener) {
    const std::wstring refused[] = {
        L"", L"javascript:alert(1)", L"file:///etc/passwd", L"client://login", L"ftp://host/x", L"http://",
        L"https:///path", L"http://@/", L"https://host/a b", L"https://host/\nx", L"-https://host/", L"//host/x",
        L"data:text/html,<b>x</b>", L"https:host",
    };
    for (const std::wstring& url : refused)
        EXPECT_FALSE(PageOpener::OpenUrl(url)) << StringEncoding::toUtf8(url);
    // Then one that is allowed: only it shows in the record.
    ASSERT_TRUE(PageOpener::OpenUrl(L"HTTP://example.test/"));
    EXPECT_EQ(WaitForRecord(1), "argc=1\n<HTTP://example.test/>\ndone\n");
}

TEST_F(FakeXdgOpen, FolderOpensAsFileAddressOfAnExistingFolder) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "My Games" / "\xE6\xB8\xB8\xE6\x88\x8F%";
    fs::create_directories(folder);
    ASSERT_TRUE(PageOpener::OpenFolder(StringEncoding::fromUtf8(folder.string())));
    const std::string expected =
        "file://" + std::string(std::getenv("HOME")) + "/My%20Games/%E6%B8%B8%E6%88%8F%25";
    EXPECT_EQ(WaitForRecord(1), "argc=1\n<" + expected + ">\ndone\n");

    std::ofstream(dir / "plain-file") << "x";
    for (const std::wstring& bad : {std::wstring(), std::wstring(L"relative/folder"),
                                    StringEncoding::fromUtf8((dir / "missing").string()),
                                    StringEncoding::fromUtf8((dir / "plain-file").string())})
        EXPECT_FALSE(PageOpener::OpenFolder(bad)) << StringEncoding::toUtf8(bad);
}

TEST_F(FakeXdgOpen, NoOpenerOnPathFailsCleanly) {
    setenv("PATH", (dir / "empty").string().c_str(), 1);
    EXPECT_FALSE(PageOpener::OpenUrl(L"https://example.test/"));
}

// A machine without a browser: xdg-open complains and fails. The complaint
// goes to the log, not the terminal, and the failure handler hears of it.
TEST_F(FakeXdgOpen, OpenerFailureReachesTheHandlerAndItsOutputStaysOffTheTerminal) {
    std::ofstream(dir / "xdg-open", std::ios::trunc) << "#!/bin/sh\n"
                                                        "echo 'xdg-open: no method available for opening' >&2\n"
                                                        "echo done >> '" << record.string() << "'\n"
                                                        "exit ${FAKE_XDG_EXIT:-3}\n";
    std::mutex lock;
    std::vector<std::string> failed;
    PageOpener::SetFailureHandler([&](PageOpener::Target what, const std::string& address) {
        std::lock_guard<std::mutex> hold(lock);
        failed.push_back((what == PageOpener::Target::Folder ? "folder " : "") + address);
    });
    auto failures = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return failed;
    };
    auto waitForFailures = [&](size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (failures().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return failures().size() >= count;
    };
    // Success says nothing: the failure after it is the first one reported.
    setenv("FAKE_XDG_EXIT", "0", 1);
    EXPECT_TRUE(PageOpener::OpenUrl(L"https://example.test/ok"));
    WaitForRecord(1);
    unsetenv("FAKE_XDG_EXIT");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(PageOpener::OpenUrl(L"https://example.test/faq?user=me")) << "started";
    const bool told = waitForFailures(1);
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(told) << "the failure was not reported";
    EXPECT_EQ(terminal.find("no method available"), std::string::npos) << terminal;
    EXPECT_NE(OpenerOutput().find("xdg-open: no method available for opening\n"), std::string::npos)
        << "the complaint is kept in the log folder";

    // A folder that no file manager opens is told as a folder.
    const std::string home = std::getenv("HOME");
    EXPECT_TRUE(PageOpener::OpenFolder(StringEncoding::fromUtf8(home)));
    EXPECT_TRUE(waitForFailures(2));

    // An opener that leaves a program running on its output (a browser it
    // started) and then fails is heard of when it ends, not when that program does.
    const std::string grandchild = (dir / "grandchild").string();
    std::ofstream(dir / "xdg-open", std::ios::trunc) << "#!/bin/sh\n"
                                                        "sleep 600 &\n"
                                                        "echo $! > '" << grandchild << "'\n"
                                                        "exit 4\n";
    EXPECT_TRUE(PageOpener::OpenUrl(L"https://example.test/held"));
    EXPECT_TRUE(waitForFailures(3)) << "the opener was not reaped while its child held its output";
    pid_t held = -1;
    std::ifstream(grandchild) >> held;
    EXPECT_GT(held, 0);
    if (held > 0) ::kill(held, SIGKILL);

    // No xdg-open at all: told at once, on this thread.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(PageOpener::OpenUrl(L"https://example.test/none"));
    EXPECT_EQ(failures(), (std::vector<std::string>{"https://example.test/faq", "folder file://" + home,
                                                    "https://example.test/held", "https://example.test/none"}));
    PageOpener::SetFailureHandler({});
}

// What takes the name of the openers' output file (the shared table) is
// neither waited on nor written, cut or re-moded through; the page still opens,
// its opener's messages going nowhere. A user's file of 2 MiB under a second
// name (a hard link), past the size at which the output starts afresh, keeps
// every byte.
TEST_F(FakeXdgOpen, TheOutputFilesNameTakenByNoFileOfItsOwnIsLeftAlone) {
    std::ofstream(dir / "xdg-open", std::ios::trunc) << "#!/bin/sh\n"
                                                        "echo 'xdg-open: complaint'\n"
                                                        "echo done >> '" << record.string() << "'\n";
    const fs::path output = StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath() +
                                                   Util::FilePathUtil::GetAppLogFileName() + L"(xdg-open).log");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    int n = 0;
    for (const tvrtest::TakenCase& c : tvrtest::LogNameCases()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(output);
        const fs::path target = outside / ("target" + std::to_string(++n));
        const int socket = tvrtest::TakeName(output, c.by, target);
        bool opened = false;
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { opened = PageOpener::OpenUrl(L"https://example.test/taken"); },
                                           tvrtest::FifoOf(c.by, output, target)))
            << "the open waited";
        EXPECT_TRUE(opened);
        EXPECT_NE(WaitForRecord(n), "timed out");
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written, cut or re-moded through the name";
        if (socket >= 0)
            ::close(socket);
    }

    fs::remove_all(output);
    const fs::path big = outside / "big";
    const std::string bytes(2 * 1024 * 1024, 'u');
    std::ofstream(big, std::ios::binary) << bytes;
    ASSERT_EQ(::link(big.c_str(), output.c_str()), 0);
    EXPECT_TRUE(PageOpener::OpenUrl(L"https://example.test/big"));
    EXPECT_NE(WaitForRecord(n + 1), "timed out");
    std::ifstream in(big, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == bytes)
        << "the user's file was cut or written: " << fs::file_size(big) << " bytes";
    fs::remove_all(output);
}

// A plug-in opened a page and is unloaded while its opener runs. The opener's
// end reaches no code of the plug-in once it is gone, and the opener is
// reaped whenever it ends.
class PageOpenerOfAnUnloadedPlugIn : public FakeXdgOpen {
protected:
    void SetUp() override {
        FakeXdgOpen::SetUp();
        // An opener that fails once the test lets it end.
        std::ofstream(dir / "xdg-open", std::ios::trunc) << "#!/bin/sh\n"
                                                            "echo $$ > '" << pidFile.string() << "'\n"
                                                            "read g < '" << gate.path() << "'\n"
                                                            "exit 4\n";
        ASSERT_TRUE(gate.ok() && hold.ok());
        plugin = ::dlopen(FIXTURE_OPENER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr) << ::dlerror();
        using OpenPage = bool (*)(const char*, const char*);
        auto open = reinterpret_cast<OpenPage>(::dlsym(plugin, "FixtureOpenPage"));
        ASSERT_TRUE(open("https://example.test/help", hold.path().c_str()));
        ASSERT_TRUE(tvrtest::WaitUntil([&] { return bool(std::ifstream(pidFile) >> opener); }, kLimit, kStep));
    }
    void TearDown() override {
        if (plugin)
            ::dlclose(plugin);
        FakeXdgOpen::TearDown();
    }
    static bool Loaded() {
        void* again = ::dlopen(FIXTURE_OPENER, RTLD_NOW | RTLD_NOLOAD);
        if (again)
            ::dlclose(again);
        return again != nullptr;
    }
    bool Reaped() const {
        return tvrtest::WaitUntil([&] { return ::kill(opener, 0) != 0 && errno == ESRCH; }, kLimit, kStep);
    }

    static constexpr std::chrono::seconds kLimit{60};
    static constexpr std::chrono::milliseconds kStep{5};
    const fs::path home = std::getenv("HOME");
    const fs::path pidFile = home / "opener.pid";
    const tvrtest::FifoGate gate{(home / "gate").string()};
    const tvrtest::FifoGate hold{(home / "hold").string()};
    void* plugin = nullptr;
    pid_t opener = -1;
};

TEST_F(PageOpenerOfAnUnloadedPlugIn, OpenerEndingAfterTheUnloadIsReaped) {
    ::dlclose(plugin);
    plugin = nullptr;
    ASSERT_FALSE(Loaded());
    ASSERT_TRUE(gate.Open());
    EXPECT_TRUE(Reaped());
}

// The opener ends and its failure is being told to the plug-in's handler
// when the plug-in is unloaded: the unload waits until the handler returned.
TEST_F(PageOpenerOfAnUnloadedPlugIn, UnloadWaitsForTheFailureBeingTold) {
    ASSERT_TRUE(gate.Open());
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return fs::exists(hold.path() + ".entered"); }, kLimit, kStep));
    {
        tvrtest::UnloadOnThread unload(plugin);
        plugin = nullptr;
        // The handler waits for the test, so an unload that waits for it
        // cannot be over yet; were the plug-in gone, the handler could not
        // return to write its mark.
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return unload.Done() || unload.Waiting(); }, kLimit, kStep));
        EXPECT_FALSE(unload.Done()) << "the plug-in was unloaded while its handler ran";
        EXPECT_TRUE(hold.Open());
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return fs::exists(hold.path() + ".returned"); }, kLimit, kStep))
            << "the handler did not return";
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return unload.Done(); }, kLimit, kStep));
    }
    EXPECT_FALSE(Loaded());
    EXPECT_TRUE(Reaped());
}

TEST(PageOpenerSeam, LauncherReplacesXdgOpenAfterTheChecks) {
    std::vector<std::string> seen;
    auto previous = PageOpener::SetLauncher([&](const std::string& argument) {
        seen.push_back(argument);
        return true;
    });
    EXPECT_FALSE(previous);
    EXPECT_TRUE(PageOpener::OpenUrl(L"https://example.test/a"));
    EXPECT_FALSE(PageOpener::OpenUrl(L"javascript:void(0)"));
    EXPECT_TRUE(PageOpener::OpenFolder(StringEncoding::fromUtf8(std::getenv("HOME"))));
    EXPECT_TRUE(PageOpener::SetLauncher(nullptr));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "https://example.test/a");
    EXPECT_EQ(seen[1].rfind("file:///", 0), 0u);
}

TEST(PageOpenerSeam, LoggedAddressesCarryNoQueryOrUser) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/p?sid=SECRET", "https://h/p"},
        {"https://user:pw@h:8443/p#frag", "https://h:8443/p"},
        {"http://h", "http://h"},
        {"https://h/a@b?x", "https://h/a@b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PageOpener::LoggableAddress(in), out) << in;
}

TEST(PageOpenerLinks, TheMainWindowOpensWebAddressesAndOpenBrowserLinksToThem) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"https://store.example/news/1", true},
        {L"HTTP://store.example", true},
        {L"client://open-browser/https://store.example/e?x=1", true},
        {L"client://open-browser/http://127.0.0.1:18080/", true},
        {L"client://open-browser/x", false},
        {L"client://open-browser//etc/passwd", false},
        {L"client://open-browser/file:///etc/passwd", false},
        {L"client://open-browser/javascript:alert(1)", false},
        {L"client://open-browser/https://", false},
        {L"client://open-browser/", false},
        {L"client://open-browser/client://open-browser/https://h", false},
        {L"client://close-window/", false},
        {L"CLIENT://open-browser/https://h", false},
        {L"file:///etc/passwd", false},
        {L"", false},
    };
    for (const auto& [link, openable] : cases)
        EXPECT_EQ(PageOpener::IsOpenableLink(link), openable) << StringEncoding::toUtf8(link);
}

}  // namespace
