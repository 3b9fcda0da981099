#pragma once
// Test support (target TvrBaseTestSupport): the signal state of a running
// process as the kernel tells it in /proc/<pid>/status, for tests of what a
// program does with the signals its starter ignored or blocked.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace tvrtest {

// One signal set of pid's status: "SigBlk" (its main thread's mask), "SigIgn"
// (the signals it ignores)...; every bit set when it cannot be read.
inline unsigned long long SignalSet(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return ~0ull;
}

inline bool InSet(unsigned long long set, int sig) {
    return (set >> (sig - 1)) & 1;
}

}  // namespace tvrtest
