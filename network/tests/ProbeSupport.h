#pragma once
// Helpers of the reachability and connectivity tests: whether this process may
// open a raw ICMP socket (the echo probe's own means; tests of that means skip
// without the right), and the deployment settings a test runs with.
#include "util/Settings.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nettest {

inline bool CanOpenRawSocket() {
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Replaces the user's settings.ini (under $XDG_CONFIG_HOME, which the test
// runner sets) with text and reloads the test program's settings.
inline void WriteSettings(const std::string& text) {
    const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/tolvaren";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/settings.ini") << text;
    Util::Settings::Reload();
}

}  // namespace nettest
