#pragma once
// Small helpers shared by the download manager's tests.
#include "ITvrDownloadMgr.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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

}  // namespace dlmgrtest
