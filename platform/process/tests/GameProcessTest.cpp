/*
 * Tests GameProcess::SplitArguments, GameProcess::Launch and ProcessGroupWatch. They check how
 * text is split into arguments, and that a launch runs in the given folder, without a shell, in a
 * process group of its own. They also check that failures come back as -1 with a reason, that a
 * watch lasts until the whole group is gone, and that Stop ends a watch without killing the
 * program.
 */
#include "process/GameProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using Platform::GameProcess;
using Platform::ProcessGroupWatch;

namespace {

std::string TempDir()
{
    // mkdtemp fills in the X's in place and returns the buffer or null; an empty result is caught
    // by the callers' asserts.
    char pattern[] = "/tmp/tvr-gameproc-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return dir ? dir : "";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(GameProcessTest, SplitArgumentsAtBlanksWithQuotesGrouping)
{
    // Blanks and tabs separate arguments, and quotes group text and are dropped. Quoted and
    // unquoted parts join, so "a\"b c\"d" gives "ab cd". Empty quotes give an empty argument, an
    // unclosed quote runs to the end, and shell characters stay plain text.
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-window -w 800", {"-window", "-w", "800"}},
        {"  a\t b  ", {"a", "b"}},
        {"-name \"Big Hero\" -x", {"-name", "Big Hero", "-x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"$(rm -rf ~) ; `id` | x", {"$(rm", "-rf", "~)", ";", "`id`", "|", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameProcess::SplitArguments(c.text), c.args) << c.text;
}

TEST(GameProcessTest, RunsInItsFolderWithArgumentsAndNoShell)
{
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // The arguments reach the program verbatim: a shell would expand them.
    const pid_t pid = GameProcess::Launch("/bin/sh",
                                          {"-c", "pwd > marker; echo \"$1\" >> marker; echo $$ $(cut -d\" \" -f5 /proc/$$/stat) >> marker",
                                           "sh", "$HOME;`id`"},
                                          dir);
    ASSERT_GT(pid, 0);
    ProcessGroupWatch watch(pid);
    ASSERT_TRUE(watch.Wait());
    EXPECT_TRUE(WIFEXITED(watch.ExitStatus()));
    std::istringstream lines(ReadAll(dir + "/marker"));
    std::string folder, arg, pids;
    std::getline(lines, folder);
    std::getline(lines, arg);
    std::getline(lines, pids);
    EXPECT_EQ(folder, dir);
    EXPECT_EQ(arg, "$HOME;`id`");
    // Its own process group: the group id is its pid.
    std::istringstream ids(pids);
    long self = 0, group = 0;
    ids >> self >> group;
    EXPECT_EQ(self, pid);
    // Group id equal to the pid means the launched program leads its own group.
    EXPECT_EQ(group, pid);
    std::system(("rm -rf " + dir).c_str());
}

TEST(GameProcessTest, FailuresAreReported)
{
    std::string error;
    EXPECT_EQ(GameProcess::Launch("/nonexistent/game", {}, "/tmp", &error), -1);
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(GameProcess::Launch("relative/game", {}, "/tmp", &error), -1);
    EXPECT_FALSE(error.empty());
    error.clear();
    // A working folder that cannot be entered makes the spawn itself fail, with the reason filled
    // in.
    EXPECT_EQ(GameProcess::Launch("/bin/true", {}, "/nonexistent/folder", &error), -1);
    EXPECT_FALSE(error.empty());
}

TEST(GameProcessTest, WatchLastsWhileTheGroupHasMembers)
{
    // A launcher: starts the real game in its group and exits at once.
    const auto start = std::chrono::steady_clock::now();
    // The shell puts sleep 1.5 in the background and exits with 3 at once; the watch must still
    // wait for sleep while reporting the shell's status.
    const pid_t pid = GameProcess::Launch("/bin/sh", {"-c", "sleep 1.5 & exit 3"}, "/tmp");
    ASSERT_GT(pid, 0);
    ProcessGroupWatch watch(pid);
    ASSERT_TRUE(watch.Wait());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(WEXITSTATUS(watch.ExitStatus()), 3);
    // 1400 ms leaves some slack below the 1.5 s sleep, and 10 s bounds a watch that never ends.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::seconds(10));
    // kill with a negative pid and signal 0 fails once no member of the group is left.
    EXPECT_NE(::kill(-pid, 0), 0);
}

TEST(GameProcessTest, StopEndsTheWatchAndLeavesTheProgramRunning)
{
    const pid_t pid = GameProcess::Launch("/bin/sleep", {"30"}, "/tmp");
    ASSERT_GT(pid, 0);
    ProcessGroupWatch watch(pid);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        watch.Stop();
    });
    EXPECT_FALSE(watch.Wait());
    stopper.join();
    EXPECT_EQ(::kill(pid, 0), 0);  // the game outlives the watch
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST(GameProcessTest, StoppedWatchOfTheGroupPhaseReturnsAtOnce)
{
    // After 300 ms the shell has exited and only the background sleep keeps the group alive, so
    // Stop arrives while the watch waits on the group; Wait must return within 5 s, not after 30.
    const pid_t pid = GameProcess::Launch("/bin/sh", {"-c", "sleep 30 & exit 0"}, "/tmp");
    ASSERT_GT(pid, 0);
    ProcessGroupWatch watch(pid);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        watch.Stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(watch.Wait());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    stopper.join();
    ::kill(-pid, SIGKILL);
}
