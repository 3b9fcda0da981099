#pragma once
// Small helpers shared by the download manager's tests.
#include "ITvrDownloadMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace dlmgrtest {

inline DownloadCommand command(int op, const std::string& name, const std::string& path = std::string()) {
    DownloadCommand c;
    std::memset(&c, 0, sizeof c);
    c.op = op;
    std::strncpy(c.name, name.c_str(), sizeof c.name - 1);
    std::strncpy(c.path, path.c_str(), sizeof c.path - 1);
    return c;
}

// A new folder "tvr-<tag>-XXXXXX" in the temporary folder; empty on failure.
inline std::string makeTempRoot(const char* tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("tvr-") + tag + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Every module's log, one after the other.
inline std::string allLogs() {
    std::string text;
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "tolvaren" / "Log";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path());
        text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

// True when one line of the logs holds every part.
inline bool logLineWith(const std::vector<std::string>& parts) {
    std::istringstream lines(allLogs());
    for (std::string line; std::getline(lines, line);)
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const std::string& part) { return line.find(part) != std::string::npos; }))
            return true;
    return false;
}

}  // namespace dlmgrtest
