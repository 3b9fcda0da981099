// The closer against real child processes: copies of fake_tvr as the client of
// a sandbox installation (copied, not linked, as an installation is).
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using setup::ProcessCloser;

extern char** environ;

namespace {

fs::path Install(const std::string& name) {
    const fs::path bin = fs::path(std::getenv("HOME")) / name / "bin";
    fs::create_directories(bin);
    fs::copy_file(FAKE_TVR_PATH, bin / "TVR", fs::copy_options::overwrite_existing);
    return bin / "TVR";
}

pid_t Start(const fs::path& program, const char* mode) {
    setenv("FAKE_TVR_MODE", mode, 1);
    const std::string marker = (program.parent_path() / "started").string();
    setenv("FAKE_TVR_MARKER", marker.c_str(), 1);
    fs::remove(marker);
    pid_t pid = -1;
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    // Ready once it has written its marker (its signal handling is set by then).
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

// Reaps pid; true when it has ended.
bool Ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

TEST(ProcessCloser, ClosesOnlyThisInstallationsClient) {
    const fs::path mine = Install("mine");
    const fs::path other = Install("other");
    const pid_t a = Start(mine, "term");
    const pid_t b = Start(mine, "term");
    const pid_t stranger = Start(other, "term");
    ASSERT_GT(a, 0);
    ASSERT_GT(stranger, 0);
    auto found = ProcessCloser::FindByProgram(mine.string());
    std::sort(found.begin(), found.end());
    std::vector<pid_t> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    EXPECT_TRUE(ProcessCloser::CloseAllByProgram(mine.string()));
    EXPECT_TRUE(Ended(a));
    EXPECT_TRUE(Ended(b));
    EXPECT_FALSE(Ended(stranger));
    // Another spelling of the name is another program.
    EXPECT_TRUE(ProcessCloser::FindByProgram((mine.parent_path() / "tvr").string()).empty());
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

TEST(ProcessCloser, AClientThatIgnoresTheRequestIsKilledAfterTheWait) {
    const fs::path mine = Install("stubborn");
    const pid_t pid = Start(mine, "ignore");
    ASSERT_GT(pid, 0);
    // The wait also bounds how long the killed process may take to be gone: an
    // instrumented process on a busy machine can take a second to be torn down.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ProcessCloser::CloseAllByProgram(mine.string(), 3000));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(3000));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ProcessCloser, FindsAClientWhoseFileWasReplaced) {
    const fs::path mine = Install("replaced");
    const pid_t pid = Start(mine, "term");
    ASSERT_GT(pid, 0);
    // An update renamed a new file over the running one.
    const fs::path fresh = mine.parent_path() / "TVR.new";
    std::ofstream(fresh) << "new client";
    fs::rename(fresh, mine);
    EXPECT_EQ(ProcessCloser::FindByProgram(mine.string()), std::vector<pid_t>{pid});
    EXPECT_TRUE(ProcessCloser::CloseAllByProgram(mine.string()));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
}

// An updater that swapped its own program folder runs from the folder the
// swap moved aside (here also deleted since): it is still found, named and
// closed by the installation it works on, also while it holds the
// installation's lock; a process of another installation's moved folder is not.
TEST(ProcessCloser, FindsAnUpdaterWhoseProgramFolderASwapMovedAside) {
    const fs::path root = fs::path(std::getenv("HOME")) / "swapped-updater";
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::copy_file("/usr/bin/sleep", root / "bin" / "TvrUpdate");
    std::ofstream(root / setup::kInstallMarkerName) << "version=1\n";
    const fs::path program = root / "bin" / "TvrUpdate";
    // The lock taken through a descriptor the program inherits, as a holder
    // that handed its lock on.
    const std::string script = "exec 9>\"$1/" + std::string(setup::SwapLock::kFileName) +
                               "\" && flock 9 && exec \"$1/bin/TvrUpdate\" 600";
    const std::string rootText = root.string();
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), "sh", rootText.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const std::string holder = program.string() + " (process " + std::to_string(pid) + ")";
    for (int i = 0; i < 2000 && setup::SwapLock::HolderOf(root.string()) != holder; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(setup::SwapLock::HolderOf(root.string()), holder);

    // The swap exchanged the program folder (its journal names its private
    // folder), and at its end the old one went with the journal.
    fs::create_directories(root / ".tvr-next-Ab12Cd");
    fs::rename(root / "bin", root / ".tvr-next-Ab12Cd" / "bin");
    fs::create_directories(root / "bin");
    fs::copy_file("/usr/bin/sleep", program);
    std::ofstream(root / setup::StagedSwap::kJournalName)
        << "staging .tvr-staging-Ij56Kl\nbackup .tvr-backup-Ef34Gh\nnext .tvr-next-Ab12Cd\nswap 1 1 bin\n";
    EXPECT_EQ(ProcessCloser::FindByProgram(program.string()), std::vector<pid_t>{pid});
    fs::remove_all(root / ".tvr-next-Ab12Cd");
    fs::remove(root / setup::StagedSwap::kJournalName);
    EXPECT_EQ(setup::SwapLock::HolderOf(root.string()), holder);
    EXPECT_EQ(ProcessCloser::FindByProgram(program.string()), std::vector<pid_t>{pid});
    EXPECT_TRUE(ProcessCloser::FindByProgram((fs::path(std::getenv("HOME")) / "other" / "bin" / "TvrUpdate").string())
                    .empty());
    const bool closed = ProcessCloser::CloseAllByProgram(program.string(), 5000);
    EXPECT_TRUE(closed);
    if (!closed)
        kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(setup::SwapLock::HolderOf(root.string()).empty());
}

// An installation of its own whose folder is named like a swap's private
// folder, inside a folder that is an installation of ours too: its client is
// its own, found and closed by its own program's path, never by the folder
// above.
TEST(ProcessCloser, AnInstallationNamedLikeASwapFolderIsItsOwn) {
    const fs::path above = fs::path(std::getenv("HOME")) / "apps";
    fs::remove_all(above);
    const fs::path parentClient = Install("apps");
    std::ofstream(above / setup::kInstallMarkerName) << "version=1\n";
    const fs::path mine = Install("apps/.tvr-next-games");
    std::ofstream(above / ".tvr-next-games" / setup::kInstallMarkerName) << "version=1\n";
    const pid_t pid = Start(mine, "term");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ProcessCloser::ProgramOf(pid), mine.string());
    EXPECT_EQ(ProcessCloser::FindByProgram(mine.string()), std::vector<pid_t>{pid});
    EXPECT_TRUE(ProcessCloser::FindByProgram(parentClient.string()).empty());
    EXPECT_TRUE(ProcessCloser::CloseAllByProgram(mine.string()));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(ProcessCloser, AnEndedOrUnknownProcessCountsAsGone) {
    const fs::path mine = Install("ended");
    const pid_t pid = Start(mine, "term");
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(ProcessCloser::CloseProcess(pid, 100));
    EXPECT_TRUE(ProcessCloser::FindByProgram(mine.string()).empty());
    EXPECT_TRUE(ProcessCloser::CloseAllByProgram(mine.string()));
    EXPECT_TRUE(ProcessCloser::FindByProgram("").empty());
}

// The wait for a closing client signals nothing: a client that does not end
// within the bound is still running afterwards; one that ends meanwhile ends
// the wait, and one already gone counts as ended.
TEST(ProcessCloser, WaitingForAnEndSignalsNothing) {
    const fs::path mine = Install("waited");
    const pid_t pid = Start(mine, "term");
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(ProcessCloser::WaitForEnd({pid}, 300));
    EXPECT_FALSE(Ended(pid));
    EXPECT_EQ(ProcessCloser::FindByProgram(mine.string()), std::vector<pid_t>{pid});
    std::thread closer([pid] { kill(pid, SIGTERM); });
    EXPECT_TRUE(ProcessCloser::WaitForEnd({pid}, 60000));
    closer.join();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ProcessCloser::WaitForEnd({pid}, 0));
}

}  // namespace
