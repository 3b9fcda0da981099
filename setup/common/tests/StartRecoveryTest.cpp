// The start of a program of the installation after a swap between two builds
// that cannot be mixed (each program needs a symbol only its own library has)
// was killed at each of its points in turn: the program starts, runs one
// version whole (its own library mapped from the program folder), and leaves
// no half swap behind. The swap goes in the order that once broke this: the
// program first, then its library.
#include "setup/InstalledFiles.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path Home() { return fs::path(std::getenv("HOME")); }

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

void CopyBuild(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Runs program, its standard output and exit code (-1 for a signal).
std::pair<int, std::string> RunCaptured(const fs::path& program) {
    int pipes[2];
    if (pipe(pipes) != 0)
        return {-2, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    std::string out;
    char buffer[1024];
    for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(pipes[0]);
    if (rc != 0)
        return {-2, out};
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

void InstallBuild(const fs::path& dest, int version) {
    fs::remove_all(dest);
    const fs::path build = version == 1 ? STANDIN_V1_DIR : STANDIN_V2_DIR;
    CopyBuild(build / "StandInHost", dest / "bin" / "StandInHost");
    CopyBuild(build / "libStandIn.so", dest / "bin" / "libStandIn.so");
    Write(dest / "bin" / "skin" / "a.ui", "skin 1");
    Write(dest / "Uninstall", "uninstaller 1");
    Write(dest / setup::kInstallMarkerName, "version=1\n");
}

// Swaps build 2 in over build 1, killed at point killAt (never with -1).
bool SwapInBuild2(const fs::path& dest, long killAt) {
    std::unique_ptr<setup::SwapLock> lock;
    if (setup::SwapLock::Acquire(dest.string(), 5000, lock) != setup::SwapLock::Result::Acquired)
        return false;
    setup::StagedSwap swap(*lock);
    std::string why, path;
    if (!swap.Prepare(why))
        return false;
    const fs::path build = STANDIN_V2_DIR;
    for (const char* name : {"StandInHost", "libStandIn.so"}) {
        if (!swap.StagedFile(std::string("bin/") + name, path, why))
            return false;
        CopyBuild(build / name, path);
        swap.AddFile(std::string("bin/") + name);
    }
    if (!swap.StagedFile("bin/skin/a.ui", path, why))
        return false;
    Write(path, "skin 2");
    swap.AddTree("bin/skin");
    if (!swap.StagedFile("Uninstall", path, why))
        return false;
    Write(path, "uninstaller 2");
    swap.AddFile("Uninstall");
    setup::StagedSwap::SetStepHookForTests([killAt](size_t point) {
        if (static_cast<long>(point) == killAt)
            raise(SIGKILL);
    });
    return swap.Commit(why);
}

TEST(StartRecovery, AfterAKillAtAnyPointTheProgramStartsOneWholeVersion) {
    const fs::path dest = Home() / "abi";
    // The two builds really do not mix.
    InstallBuild(dest, 1);
    CopyBuild(fs::path(STANDIN_V2_DIR) / "StandInHost", dest / "bin" / "StandInHost");
    ASSERT_NE(RunCaptured(dest / "bin" / "StandInHost").first, 0);

    long point = 0;
    int newStarts = 0;
    for (;; ++point) {
        SCOPED_TRACE("killed at point " + std::to_string(point));
        InstallBuild(dest, 1);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(SwapInBuild2(dest, point) ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        const bool committed = [&] {
            std::ifstream in(dest / setup::StagedSwap::kJournalName);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str().find("committed\n") != std::string::npos;
        }();

        // The user starts the program.
        const auto [code, out] = RunCaptured(dest / "bin" / "StandInHost");
        ASSERT_EQ(code, 0) << out;
        const int version = committed ? 2 : 1;
        const std::string v = std::to_string(version);
        EXPECT_EQ(out, "program " + v + " library " + v + " only " + v + "\nmap " +
                           (dest / "bin" / "libStandIn.so").string() + "\n");
        newStarts += version == 2;
        // What it found is repaired: one version, no journal, no private folder.
        std::ifstream skin(dest / "bin" / "skin" / "a.ui");
        std::string text;
        std::getline(skin, text);
        EXPECT_EQ(text, "skin " + v);
        std::ifstream uninstaller(dest / "Uninstall");
        std::getline(uninstaller, text);
        EXPECT_EQ(text, "uninstaller " + v);
        for (const auto& entry : fs::directory_iterator(dest))
            EXPECT_EQ(entry.path().filename().string().find(".tvr-"), std::string::npos) << entry.path();
    }
    EXPECT_GT(point, 8);
    EXPECT_GT(newStarts, 0);  // kills after the commit were among them
    const auto [code, out] = RunCaptured(dest / "bin" / "StandInHost");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.substr(0, 27), "program 2 library 2 only 2\n");
}

// Started while a set-up program holds the installation, the program does
// not start at all (it would load from a folder about to change).
TEST(StartRecovery, AProgramStartedDuringASwapDoesNotRun) {
    const fs::path dest = Home() / "abi-busy";
    InstallBuild(dest, 1);
    std::unique_ptr<setup::SwapLock> lock;
    ASSERT_EQ(setup::SwapLock::Acquire(dest.string(), 0, lock), setup::SwapLock::Result::Acquired);
    const auto [code, out] = RunCaptured(dest / "bin" / "StandInHost");
    EXPECT_EQ(code, 3) << out;
    lock.reset();
    EXPECT_EQ(RunCaptured(dest / "bin" / "StandInHost").first, 0);
}

}  // namespace
