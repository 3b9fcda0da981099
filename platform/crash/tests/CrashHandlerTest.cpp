/*
 * Checks the crash handler from outside. Each crash runs in a forked child, or in a separate
 * fixture program, so the test process survives. The test then reads the signal the child died of
 * and the single report left in a fresh temporary folder. Two tests run in the test process
 * itself: one shows a failed Install leaves SIGSEGV's disposition untouched, the other that
 * Uninstall restores SIGABRT's.
 */
#include "crash/CrashHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A fresh folder per case, so exactly one report can be counted; removed with its contents at end
// of scope.
struct Folder {
    Folder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tvr-crash-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

// noinline hides the null store from the caller, and turning the sanitizers off lets it fault for
// real, so the signal reaches the crash handler.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThroughNull(volatile int* p) { *p = 1; }

// A missing folder gives an empty list, so a child that never installed fails the size check
// instead of throwing.
std::vector<std::string> Reports(const std::string& folder) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder))
        return out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().string());
    return out;
}

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs crash() in a child with the handler installed; returns the signal it died of.
template <class F>
int CrashInChild(const std::string& folder, F crash) {
    // The child leaves with _exit, so it runs none of the exit-time cleanup inherited from the
    // parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        Platform::CrashSettings settings{"Tolvaren", "1.2.3.4", "crash@example.test", folder + "/Crash"};
        std::string why;
        if (!Platform::CrashHandler::Install(settings, why))
            ::_exit(3);
        crash();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal death gives the signal number, a normal exit its status negated: -3 means Install
    // failed, -4 means crash() returned, neither equal to an expected signal.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(CrashHandler, FaultsLeaveAReportAndStillKillTheProcess) {
    // The raised SIGBUS arrives with si_code <= 0 and takes the handler's raise branch; the null
    // write returns and faults again.
    struct Case {
        const char* what;
        int signal;
        void (*crash)();
    } cases[] = {
        {"null write", SIGSEGV, [] { WriteThroughNull(nullptr); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"raised", SIGBUS, [] { ::raise(SIGBUS); }},
    };
    for (const Case& c : cases) {
        Folder dir;
        EXPECT_EQ(CrashInChild(dir.path, c.crash), c.signal) << c.what;
        const auto reports = Reports(dir.path + "/Crash");
        // Exactly one report, as the handler writes once per process.
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_NE(reports[0].find("/Tolvaren-"), std::string::npos);
        EXPECT_EQ(reports[0].substr(reports[0].size() - 6), ".crash");
        const std::string text = Read(reports[0]);
        EXPECT_NE(text.find("Application: Tolvaren\nVersion: 1.2.3.4\nContact: crash@example.test\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Signal: " + std::to_string(c.signal)), std::string::npos) << text;
        EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
        EXPECT_NE(text.find("End of report"), std::string::npos);
        // At least a few frames were written between the two markers.
        const auto frames = text.substr(text.find("Backtrace:\n"));
        // The count includes the "Backtrace:" and "End of report" lines, so more than three
        // newlines means at least two frame lines.
        EXPECT_GT(std::count(frames.begin(), frames.end(), '\n'), 3) << text;
    }
}

// A stack overflow on a thread the client starts leaves a report too: every such
// thread has its own alternate signal stack. The sanitizer's own per-thread stack
// is turned off in the child, so only ours can carry the handler.
TEST(CrashHandler, StackOverflowOnAStartedThreadLeavesAReport) {
    for (const char* how : {"start", "threadif"}) {
        SCOPED_TRACE(how);
        Folder dir;
        const std::string folder = dir.path + "/Crash";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            // Only the child's environment changes, before execl hands it to the fixture.
            const std::string options = std::string(asan ? asan : "") + ":use_sigaltstack=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            ::execl(TVR_OVERFLOW_FIXTURE, TVR_OVERFLOW_FIXTURE, folder.c_str(), how, static_cast<char*>(nullptr));
            ::_exit(5);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An exit here means the fixture was not killed by a signal; status 5 means it could not
        // be executed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const auto reports = Reports(folder);
        ASSERT_EQ(reports.size(), 1u);
        const std::string text = Read(reports[0]);
        EXPECT_NE(text.find("Signal: " + std::to_string(SIGSEGV)), std::string::npos) << text;
        EXPECT_NE(text.find("End of report"), std::string::npos) << text;
    }
}

TEST(CrashHandler, InstallFailsCleanlyWithoutAFolder) {
    Folder dir;
    // A regular file stands where a folder is expected, so no crash folder can be created beneath
    // it.
    std::ofstream(dir.path + "/file") << "x";
    struct sigaction before {};
    ::sigaction(SIGSEGV, nullptr, &before);
    Platform::CrashSettings settings{"Tolvaren", "1", "", dir.path + "/file/Crash"};
    std::string why;
    EXPECT_FALSE(Platform::CrashHandler::Install(settings, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(Platform::CrashHandler::IsInstalled());
    struct sigaction after {};
    ::sigaction(SIGSEGV, nullptr, &after);
    // Matching handlers before and after show nothing was left installed.
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

TEST(CrashHandler, UninstallRestoresThePreviousHandlers) {
    Folder dir;
    struct sigaction before {};
    ::sigaction(SIGABRT, nullptr, &before);
    Platform::CrashSettings settings{"Tolvaren", "1", "", dir.path + "/Crash"};
    std::string why;
    ASSERT_TRUE(Platform::CrashHandler::Install(settings, why)) << why;
    EXPECT_TRUE(Platform::CrashHandler::IsInstalled());
    Platform::CrashHandler::Uninstall();
    struct sigaction after {};
    ::sigaction(SIGABRT, nullptr, &after);
    // Install ran in the test process, so Uninstall must restore the test runner's own SIGABRT
    // disposition.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_FALSE(Platform::CrashHandler::IsInstalled());
}

}  // namespace
