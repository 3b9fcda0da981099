#pragma once
// Test support (target TvrBaseTestSupport): how often a thread of this process
// went to sleep, read from /proc, to show that a waiting thread sleeps until its
// condition holds instead of waking on a clock to look, and whether it sleeps
// with a time limit at all.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvrtest {

// The calling thread's kernel id.
inline long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// The kernel ids of this process's threads at the moment.
inline std::set<long> ThreadIds() {
    std::set<long> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(std::stol(entry.path().filename().string()));
    return ids;
}

// The kernel id of this process's thread of that name (/proc comm, at most 15
// bytes), or -1 when none has it; with several, one of them.
inline long ThreadNamed(const std::string& name) {
    for (long tid : ThreadIds()) {
        std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return tid;
    }
    return -1;
}

// The times thread tid of this process has gone to sleep so far (its voluntary
// context switches: each wake-up of a sleeping thread is followed by one), or
// -1 when there is no such thread.
inline long ThreadSleeps(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// True when thread tid of this process sleeps without a time limit: in a
// futex wait without a time-out (a condition wait without limit), or in poll,
// ppoll or epoll_wait with none (a poll for the longest time an int holds,
// 24 days, counts as none: some libraries have no endless wait). False while
// it runs or waits with a limit.
inline bool SleepsWithoutTimeLimit(long tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    std::string args[6];
    if (!(file >> call))
        return false;
    for (std::string& arg : args)
        file >> arg;
    const std::string none = "0x0", infinite = "0xffffffffffffffff";
    switch (call) {
    case SYS_futex:
        return args[3] == none;
    case SYS_poll:
        return args[2] == infinite || args[2] == "0xffffffff" || args[2] == "0x7fffffff";
    case SYS_ppoll:
        return args[2] == none;
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
        return args[3] == infinite || args[3] == "0xffffffff";
    default:
        return false;
    }
}

}  // namespace tvrtest
