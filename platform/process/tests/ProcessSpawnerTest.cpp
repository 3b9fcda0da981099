#include "process/GameProcess.h"
#include "process/ProcessFinder.h"
#include "process/ProcessSpawner.h"
#include "ChildReaper.h"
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
             return ProcessSpawner::SpawnWatched("/bin/sleep", {"30"}, -1, [&](int) { watchedEnded = true; });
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

// A caller that ignores SIGTERM, SIGPIPE and SIGCHLD and blocks SIGUSR1
// passes none of that on: every child starts with every signal at its
// default. A watched child (the page opener's) leads a session of its own, a
// game a process group of its own.
TEST(ProcessSpawner, ChildStartsWithDefaultSignals) {
    struct sigaction ignore {}, savedTerm {}, savedPipe {}, savedChild {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &savedTerm);
    ::sigaction(SIGPIPE, &ignore, &savedPipe);
    // (The kernel then reaps the children itself, and the watched one's end is unknown.)
    ::sigaction(SIGCHLD, &ignore, &savedChild);
    sigset_t block, savedMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &savedMask);

    ForEachWayOfStarting([](Starter starter, pid_t pid) {
        EXPECT_EQ(SignalSet(pid, "SigIgn"), 0u);
        EXPECT_EQ(SignalSet(pid, "SigBlk"), 0u);
        EXPECT_EQ(::getsid(pid) == pid, starter == Starter::Watched) << "session " << ::getsid(pid);
        EXPECT_EQ(::getpgid(pid) == pid, starter != Starter::Spawn) << "group " << ::getpgid(pid);
    });
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGCHLD, &savedChild, nullptr);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
}

// What cannot run is refused at the start, not told as an end afterwards.
TEST(ProcessSpawner, WatchedStartRefusesWhatItCannotRun) {
    const std::string folder = TempPath("tvr-spawn-folder");
    std::filesystem::create_directories(folder);
    for (const std::string& program : {std::string("/nonexistent/xdg-open"), folder, std::string("/etc/passwd"),
                                       std::string("true")}) {
        SCOPED_TRACE(program);
        std::string why;
        bool told = false;
        EXPECT_EQ(ProcessSpawner::SpawnWatched(program, {}, -1, [&](int) { told = true; }, &why), -1);
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(told);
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

    // The watched start copies its output descriptor to 1 and 2 first: that
    // descriptor goes too, and the copies stay.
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

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The opener's case: the child starts a long-lived program that inherits its
// output and keeps it open (sleep 600 in the background), writes, and exits.
// The child is reaped and its end told at once, without waiting for the
// grandchild; what it wrote is in its output file.
TEST(ProcessSpawner, WatchedChildIsReapedWhileWhatItStartedHoldsItsOutput) {
    const std::string grandchildPid = TempPath("tvr-spawn-grandchild");
    const std::string output = TempPath("tvr-spawn-output");
    std::remove(grandchildPid.c_str());
    std::remove(output.c_str());
    const int fd = ::open(output.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::atomic<int> code{-100};
    const pid_t pid = ProcessSpawner::SpawnWatched(
        "/bin/sh", {"-c", "sleep 600 & echo $! > \"$0\"; echo child; echo complaint >&2; exit 7", grandchildPid}, fd,
        [&](int c) { code = c; });
    ::close(fd);
    ASSERT_GT(pid, 0);
    pid_t grandchild = -1;
    ASSERT_TRUE(tvrtest::WaitUntil([&] {
        std::ifstream in(grandchildPid);
        return bool(in >> grandchild);
    }, std::chrono::seconds(30), std::chrono::milliseconds(10)));

    EXPECT_TRUE(tvrtest::WaitUntil([&] { return code.load() != -100; }, std::chrono::seconds(60),
                                   std::chrono::milliseconds(10)))
        << "the watcher waits for the grandchild that holds the output";
    EXPECT_EQ(code.load(), 7);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "the child was not reaped";
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild should still run (it holds the output)";
    EXPECT_EQ(ReadAll(output), "child\ncomplaint\n");
    ::kill(grandchild, SIGKILL);
    std::remove(grandchildPid.c_str());
    std::remove(output.c_str());
}

// The opener's case once the client has gone: a client opens a page and exits
// at once; the browser that the opener's child started (here a subshell that
// waits for the gate) writes far more than a pipe holds to the output it
// inherited, and lives on to write its mark, with SIGPIPE at its default
// for what it starts (`yes | head -1`).
TEST(ProcessSpawner, WhatAWatchedChildStartedOutlivesTheClient) {
    std::remove(TempPath("tvr-client-gate").c_str());
    const tvrtest::FifoGate gate(TempPath("tvr-client-gate"));
    ASSERT_TRUE(gate.ok());
    const std::string mark = TempPath("tvr-client-mark");
    const std::string grandchildPid = TempPath("tvr-client-grandchild");
    const std::string output = TempPath("tvr-client-output");
    for (const std::string& file : {mark, grandchildPid, output})
        std::remove(file.c_str());
    const std::string script =
        "(read g < \"$0\"; head -c 1048576 /dev/zero | tr '\\0' x && { (yes; echo $? > \"$1\") | head -1; }) & "
        "echo $! > \"$2\"; exit 0";
    const pid_t client = ProcessSpawner::Spawn(
        FIXTURE_WATCHING_CLIENT, {"exit", output, "/bin/sh", "-c", script, gate.path(), mark, grandchildPid}, false);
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
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return !ReadAll(mark).empty() || ::kill(grandchild, 0) != 0; },
                                   std::chrono::seconds(60), std::chrono::milliseconds(10)));
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return ReadAll(mark).find('\n') != std::string::npos; },
                                   std::chrono::seconds(60), std::chrono::milliseconds(10)))
        << "the grandchild ended before its mark";
    // What it starts in turn is ended by a pipe its reader closed (128 + SIGPIPE).
    EXPECT_EQ(ReadAll(mark), "141\n");
    EXPECT_EQ(std::filesystem::file_size(output), 1048576u + 2u) << "its pages and the line of yes";
    for (const std::string& file : {mark, grandchildPid, output})
        std::remove(file.c_str());
}

// A client that whoever started it left ignoring SIGCHLD (inherited across
// the exec) puts it back at its start, and is told its child's true exit code.
TEST(ProcessSpawner, ClientStartedIgnoringChildSignalsIsToldTheTrueEnd) {
    const std::string result = TempPath("tvr-client-result");
    std::remove(result.c_str());
    // env (coreutils) executes the client with SIGCHLD ignored.
    const pid_t client = ProcessSpawner::Spawn(
        "/usr/bin/env", {"--ignore-signal=CHLD", FIXTURE_WATCHING_CLIENT, "wait", result, "/bin/sh", "-c", "exit 3"},
        false);
    ASSERT_GT(client, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(client, &status, 0), client);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadAll(result), "3\n");
    std::remove(result.c_str());
}

// A child that something else reaped first (here the kernel, while this
// process ignores SIGCHLD) ended in a way nobody can read: it is told as
// unknown, never as ended by a signal. The same end read by the reaper is
// told truly. Both with an exit descriptor and, as on a kernel without
// pidfd_open, asked at every tick.
TEST(ProcessSpawner, EndReapedElsewhereIsUnknown) {
    for (const bool ticking : {false, true}) {
        SCOPED_TRACE(ticking ? "asked at every tick" : "told by its exit descriptor");
        Platform::ChildReaper::Instance().AskAtEveryTick(ticking);
        for (const bool ignored : {true, false}) {
            struct sigaction ignore {}, saved {};
            ignore.sa_handler = ignored ? SIG_IGN : SIG_DFL;
            ::sigaction(SIGCHLD, &ignore, &saved);
            std::atomic<int> code{-100};
            const pid_t pid = ProcessSpawner::SpawnWatched("/bin/sh", {"-c", "exit 3"}, -1, [&](int c) { code = c; });
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(tvrtest::WaitUntil([&] { return code.load() != -100; }, std::chrono::seconds(60),
                                           std::chrono::milliseconds(5)));
            ::sigaction(SIGCHLD, &saved, nullptr);
            EXPECT_EQ(code.load(), ignored ? ProcessSpawner::kEndUnknown : 3) << (ignored ? "ignored" : "default");
        }
    }
    Platform::ChildReaper::Instance().AskAtEveryTick(false);
}

// The process descriptors (pidfds) this process holds.
size_t ExitDescriptorsOfThisProcess() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string() == "anon_inode:[pidfd]")
            ++count;
    }
    return count;
}

// A kernel without pidfd_open: every child is asked at every tick. Watched
// children are told how they ended, detached ones reaped, each as it ends,
// while the others run on.
TEST(ProcessSpawner, ChildrenWithoutAnExitDescriptorAreReapedAtTicks) {
    const size_t exitDescriptors = ExitDescriptorsOfThisProcess();
    Platform::ChildReaper::Instance().AskAtEveryTick(true);
    for (const char* name : {"tvr-tick-gate", "tvr-tick-gate-detached"})
        std::remove(TempPath(name).c_str());
    const tvrtest::FifoGate gate(TempPath("tvr-tick-gate")), detachedGate(TempPath("tvr-tick-gate-detached"));
    ASSERT_TRUE(gate.ok() && detachedGate.ok());
    std::atomic<int> exited{-100}, killed{-100}, gated{-100};
    const pid_t exiting = ProcessSpawner::SpawnWatched("/bin/sh", {"-c", "exit 5"}, -1, [&](int c) { exited = c; });
    const pid_t sleeping = ProcessSpawner::SpawnWatched("/bin/sleep", {"600"}, -1, [&](int c) { killed = c; });
    const pid_t waiting = ProcessSpawner::SpawnWatched("/bin/sh", {"-c", "read g < \"$0\"; exit 6", gate.path()}, -1,
                                                       [&](int c) { gated = c; });
    const pid_t detached = ProcessSpawner::Spawn("/bin/sh", {"-c", "read g < \"$0\"", detachedGate.path()}, true);
    Platform::ChildReaper::Instance().AskAtEveryTick(false);
    ASSERT_TRUE(exiting > 0 && sleeping > 0 && waiting > 0 && detached > 0);
    EXPECT_EQ(ExitDescriptorsOfThisProcess(), exitDescriptors) << "the children got exit descriptors after all";
    const auto told = [](const std::atomic<int>& code) {
        return tvrtest::WaitUntil([&] { return code.load() != -100; }, std::chrono::seconds(60),
                                  std::chrono::milliseconds(5));
    };
    const auto reaped = [](pid_t pid) {
        return tvrtest::WaitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, std::chrono::seconds(60),
                                  std::chrono::milliseconds(5));
    };
    EXPECT_TRUE(told(exited));
    EXPECT_EQ(exited.load(), 5);
    EXPECT_TRUE(reaped(exiting));
    EXPECT_EQ(killed.load(), -100) << "told before its end";
    EXPECT_EQ(::kill(sleeping, SIGKILL), 0);
    EXPECT_TRUE(told(killed));
    EXPECT_EQ(killed.load(), ProcessSpawner::kEndedBySignal);
    EXPECT_TRUE(reaped(sleeping));
    EXPECT_EQ(gated.load(), -100) << "told before its end";
    ASSERT_TRUE(gate.Open());
    ASSERT_TRUE(detachedGate.Open());
    EXPECT_TRUE(told(gated));
    EXPECT_EQ(gated.load(), 6);
    EXPECT_TRUE(reaped(waiting));
    EXPECT_TRUE(reaped(detached));
}

}  // namespace
