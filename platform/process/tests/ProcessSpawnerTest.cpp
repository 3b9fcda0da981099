#include "process/GameProcess.h"
#include "process/ProcessFinder.h"
#include "process/ProcessSpawner.h"
#include "FifoGate.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Platform::ProcessFinder;
using Platform::ProcessSpawner;

namespace {

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))).string();
}

TEST(ProcessSpawner, ArgumentsArriveVerbatim) {
    const std::string out = TempPath("tvr-spawn-args");
    // The recorder is a shell only in the test; what it records shows that no
    // shell interpreted the arguments on the way.
    const std::vector<std::string> args = {"|/home/u/Upgrade/|", "a b", "$(touch /tmp/never)", "*", "\xe7\x89\x88"};
    std::vector<std::string> all = {"-c", "printf '%s\\n' \"$@\" > \"$0\"", out};
    all.insert(all.end(), args.begin(), args.end());
    std::string why;
    const pid_t pid = ProcessSpawner::Spawn("/bin/sh", all, false, &why);
    ASSERT_GT(pid, 0) << why;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, args);
    EXPECT_FALSE(std::filesystem::exists("/tmp/never"));
    std::filesystem::remove(out);
}

TEST(ProcessSpawner, RefusesWhatCannotRun) {
    std::string why;
    EXPECT_EQ(ProcessSpawner::Spawn("sh", {}, false, &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ProcessSpawner::Spawn("/nonexistent/TvrUpdate", {"|x|"}, false, &why), -1);
    EXPECT_EQ(ProcessSpawner::Spawn("", {}, false, nullptr), -1);
}

// The ways this library starts a program.
enum class Starter { Spawn, GameLaunch, Watched };

// Starts /bin/sleep 30 each way and, once it sleeps, calls check(starter, pid);
// then ends and reaps it. What /proc shows then is what the program itself
// holds: before, the loader may hold a library open for a moment, the child
// may still be the test or env, and a sanitizer's replacement of posix_spawn
// may return before the exec.
void ForEachWayOfStarting(const std::function<void(Starter, pid_t)>& check) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    std::atomic<bool> watchedEnded{false};
    const struct {
        Starter starter;
        const char* name;
        std::function<pid_t()> start;
    } starters[] = {
        {Starter::Spawn, "ProcessSpawner::Spawn", [] { return ProcessSpawner::Spawn("/bin/sleep", {"30"}, false); }},
        {Starter::GameLaunch, "GameProcess::Launch",
         [&] { return Platform::GameProcess::Launch("/bin/sleep", {"30"}, folder); }},
        {Starter::Watched, "ProcessSpawner::SpawnWatched",
         [&] {
             return ProcessSpawner::SpawnWatched("/bin/sleep", {"30"}, [](const std::string&) {},
                                                 [&](int) { watchedEnded = true; });
         }},
    };
    for (const auto& s : starters) {
        SCOPED_TRACE(s.name);
        const pid_t pid = s.start();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(tvrtest::WaitUntil(
            [&] {
                std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
                long number = -1;
                syscall >> number;
                return number == 35 || number == 230;  // nanosleep, clock_nanosleep
            },
            std::chrono::seconds(60), std::chrono::milliseconds(5)));
        check(s.starter, pid);
        ::kill(pid, SIGKILL);
        // The watched child is reaped by its watcher.
        if (s.starter == Starter::Watched)
            EXPECT_TRUE(tvrtest::WaitUntil([&] { return watchedEnded.load(); }, std::chrono::seconds(60),
                                           std::chrono::milliseconds(10)));
        else
            ::waitpid(pid, nullptr, 0);
    }
}

// The standard signals (1 to 31) in a field of /proc/<pid>/status that holds
// a signal set ("SigIgn", "SigBlk"). The C library's own signals above them
// are its business: its posix_spawn leaves them ignored in the child.
unsigned long long SignalSet(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16) & 0x7fffffffull;
    return ~0ull;
}

unsigned long long Bit(int signal) {
    return 1ull << (signal - 1);
}

// A caller that ignores SIGTERM and SIGPIPE and blocks SIGUSR1 passes none of
// that on: a game and a detached child start with every signal at its
// default; a watched child ignores SIGPIPE, and only that.
TEST(ProcessSpawner, ChildStartsWithDefaultSignals) {
    struct sigaction ignore {}, savedTerm {}, savedPipe {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &savedTerm);
    ::sigaction(SIGPIPE, &ignore, &savedPipe);
    sigset_t block, savedMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &savedMask);

    ForEachWayOfStarting([](Starter starter, pid_t pid) {
        EXPECT_EQ(SignalSet(pid, "SigIgn"), starter == Starter::Watched ? Bit(SIGPIPE) : 0u);
        EXPECT_EQ(SignalSet(pid, "SigBlk"), 0u);
    });
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
}

// The watched start goes through env only for the program it names: a path
// that env would read as a variable's assignment (its arguments would then be
// run) is refused, and so is one that cannot run, at once rather than as an
// exit code afterwards.
TEST(ProcessSpawner, WatchedStartRefusesWhatItCannotRun) {
    const std::string folder = TempPath("tvr-spawn-a=b");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/bin/true", folder + "/true", std::filesystem::copy_options::overwrite_existing);
    for (const std::string& program : {folder + "/true", std::string("/nonexistent/xdg-open"), folder,
                                       std::string("/etc/passwd"), std::string("true")}) {
        SCOPED_TRACE(program);
        std::string why;
        EXPECT_EQ(ProcessSpawner::SpawnWatched(program, {"/bin/false"}, [](const std::string&) {}, [](int) {}, &why),
                  -1);
        EXPECT_FALSE(why.empty());
    }
    std::filesystem::remove_all(folder);
}

// What a running child holds open, by descriptor number: "3 -> socket:[123]".
std::vector<std::string> OpenDescriptors(pid_t pid) {
    std::vector<std::string> held;
    const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code ec;
        held.push_back(entry.path().filename().string() + " -> " +
                       std::filesystem::read_symlink(entry.path(), ec).string());
    }
    std::sort(held.begin(), held.end());
    return held;
}

TEST(ProcessSpawner, ChildrenInheritNoDescriptorAboveStderr) {
    // A listening socket and a file opened without close-on-exec, as a library
    // (the torrent engine, a plugin) might hold them while a game starts.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const std::string path = TempPath("tvr-spawn-fd");
    const int file = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::fcntl(file, F_GETFD) & FD_CLOEXEC, 0);

    // The watched start copies its output pipe to 1 and 2 first: that pipe's
    // own descriptor goes too, and the copies stay.
    ForEachWayOfStarting([](Starter, pid_t pid) {
        const std::vector<std::string> held = OpenDescriptors(pid);
        for (const std::string& fd : held)
            EXPECT_LE(std::stoi(fd), 2) << fd;
        EXPECT_EQ(held.size(), 3u) << "stdin, stdout and stderr stay";
    });
    ::close(file);
    ::close(listener);
    std::filesystem::remove(path);
}

TEST(ProcessFinder, FindsTheUsersProcessesByExecutable) {
    const pid_t pid = ProcessSpawner::Spawn("/bin/sleep", {"30"}, false);
    ASSERT_GT(pid, 0);
    // The child has executed sleep once /proc shows it as such.
    std::vector<pid_t> byPath;
    for (int i = 0; i < 500; ++i) {
        byPath = ProcessFinder::FindByExecutable("/bin/sleep");
        if (std::find(byPath.begin(), byPath.end(), pid) != byPath.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(std::find(byPath.begin(), byPath.end(), pid), byPath.end());
    const std::vector<pid_t> byName = ProcessFinder::FindByName("sleep");
    EXPECT_NE(std::find(byName.begin(), byName.end(), pid), byName.end());
    const std::vector<pid_t> self = ProcessFinder::FindByExecutable("/proc/self/exe");
    EXPECT_EQ(std::find(self.begin(), self.end(), ::getpid()), self.end());
    EXPECT_TRUE(ProcessFinder::FindByExecutable("/nonexistent").empty());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(ProcessSpawner, DetachedChildIsReaped) {
    const pid_t pid = ProcessSpawner::Spawn("/bin/true", {}, true);
    ASSERT_GT(pid, 0);
    // Once reaped, the pid no longer names a zombie of ours.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

// The opener's case: the child starts a long-lived program that inherits its
// output and keeps it open (sleep 600 in the background), writes far more than
// is kept, and exits. The child is reaped and its end told at once, without
// waiting for the grandchild, and only the first kMaxWatchedOutput bytes
// reach onLine, with the cut noted once.
TEST(ProcessSpawner, WatchedChildIsReapedWhileWhatItStartedHoldsItsOutput) {
    const std::string grandchildPid = TempPath("tvr-spawn-grandchild");
    std::remove(grandchildPid.c_str());
    // 4,000 lines of 100 bytes: 400,000 bytes, six times the cap.
    const std::string script =
        "sleep 600 & echo $! > \"$0\"; i=0; while [ $i -lt 4000 ]; do "
        "printf '%099d\\n' $i; i=$((i+1)); done; exit 7";
    std::mutex lock;
    std::vector<std::string> lines;
    std::atomic<int> code{-2};
    const pid_t pid = ProcessSpawner::SpawnWatched(
        "/bin/sh", {"-c", script, grandchildPid},
        [&](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
        },
        [&](int c) { code = c; });
    ASSERT_GT(pid, 0);
    pid_t grandchild = -1;
    ASSERT_TRUE(tvrtest::WaitUntil([&] {
        std::ifstream in(grandchildPid);
        return bool(in >> grandchild);
    }, std::chrono::seconds(30), std::chrono::milliseconds(10)));

    EXPECT_TRUE(tvrtest::WaitUntil([&] { return code.load() != -2; }, std::chrono::seconds(60),
                                   std::chrono::milliseconds(10)))
        << "the watcher waits for the grandchild that holds the pipe";
    EXPECT_EQ(code.load(), 7);
    // Reaped: no zombie of the child is left.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "the child was not reaped";
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild should still run (it holds the pipe)";

    std::lock_guard<std::mutex> hold(lock);
    size_t kept = 0, notes = 0;
    for (const std::string& line : lines) {
        if (line.find("output cut") != std::string::npos)
            ++notes;
        else
            kept += line.size() + 1;
    }
    EXPECT_LE(kept, ProcessSpawner::kMaxWatchedOutput);
    EXPECT_GT(kept, ProcessSpawner::kMaxWatchedOutput - 200) << "the output up to the cap is kept";
    EXPECT_EQ(notes, 1u) << "the cut is noted once";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::string(99, '0')) << "lines arrive whole, in order";
    ::kill(grandchild, SIGKILL);
    std::remove(grandchildPid.c_str());
}

// What a watched child left running (a browser that xdg-open started) writes
// to the output it inherited after the child's end, far more than a pipe
// holds: it is neither stopped by a broken pipe nor left blocked, and none of
// it reaches onLine.
TEST(ProcessSpawner, WhatAWatchedChildLeftRunningWritesOnAfterItsEnd) {
    std::remove(TempPath("tvr-spawn-gate").c_str());
    const tvrtest::FifoGate gate(TempPath("tvr-spawn-gate"));
    ASSERT_TRUE(gate.ok());
    const std::string mark = TempPath("tvr-spawn-mark");
    std::remove(mark.c_str());
    // The grandchild waits for the gate, writes 1 MiB and then its mark; a
    // write that fails ends it before the mark.
    const std::string script =
        "(read g < \"$0\"; head -c 1048576 /dev/zero | tr '\\0' x && echo finished > \"$1\") & "
        "echo child; exit 0";
    std::mutex lock;
    std::vector<std::string> lines;
    std::atomic<int> code{-2};
    const pid_t pid = ProcessSpawner::SpawnWatched(
        "/bin/sh", {"-c", script, gate.path(), mark},
        [&](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
        },
        [&](int c) { code = c; });
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return code.load() != -2; }, std::chrono::seconds(60),
                                   std::chrono::milliseconds(5)));
    EXPECT_EQ(code.load(), 0);
    // The child is gone; now the grandchild writes.
    ASSERT_TRUE(gate.Open());
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return std::filesystem::exists(mark); }, std::chrono::seconds(60),
                                   std::chrono::milliseconds(10)))
        << "the grandchild did not finish its writes";
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(lines, std::vector<std::string>{"child"}) << "only what came before the end is passed on";
    }
    std::remove(mark.c_str());
}

// The opener's case once the client has gone: a client opens a page and exits
// at once; the browser that the opener's child started (here a subshell that
// waits for the gate) writes to the output it inherited, whose reading end
// went with the client, and lives on to write its mark.
TEST(ProcessSpawner, WhatAWatchedChildStartedOutlivesTheClient) {
    std::remove(TempPath("tvr-client-gate").c_str());
    const tvrtest::FifoGate gate(TempPath("tvr-client-gate"));
    ASSERT_TRUE(gate.ok());
    const std::string mark = TempPath("tvr-client-mark");
    const std::string grandchildPid = TempPath("tvr-client-grandchild");
    std::remove(mark.c_str());
    std::remove(grandchildPid.c_str());
    const std::string script =
        "(read g < \"$0\"; i=0; while [ $i -lt 5 ]; do echo page $i; i=$((i+1)); done; "
        "echo finished > \"$1\") & echo $! > \"$2\"; exit 0";
    const pid_t client = ProcessSpawner::Spawn(FIXTURE_WATCHING_CLIENT,
                                               {"/bin/sh", "-c", script, gate.path(), mark, grandchildPid}, false);
    ASSERT_GT(client, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(client, &status, 0), client);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client could not start its child";
    pid_t grandchild = -1;
    ASSERT_TRUE(tvrtest::WaitUntil([&] {
        std::ifstream in(grandchildPid);
        return bool(in >> grandchild);
    }, std::chrono::seconds(60), std::chrono::milliseconds(10)));

    // The client is gone; now the grandchild writes.
    ASSERT_TRUE(gate.Open());
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return std::filesystem::exists(mark) || ::kill(grandchild, 0) != 0; },
                                   std::chrono::seconds(60), std::chrono::milliseconds(10)));
    EXPECT_TRUE(std::filesystem::exists(mark)) << "the grandchild ended before its mark (a broken pipe?)";
    std::remove(mark.c_str());
    std::remove(grandchildPid.c_str());
}

}  // namespace
