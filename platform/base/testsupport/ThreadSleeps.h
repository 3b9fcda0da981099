#pragma once
// Test support (target TvrBaseTestSupport): how often a thread of this process
// went to sleep, read from /proc, to show that a waiting thread sleeps until its
// condition holds instead of waking on a clock to look.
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

}  // namespace tvrtest
