#pragma once
// Finding running programs by their executable, only among the current user's
// processes (the stand-in for enumerating processes by module name).
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class ProcessFinder {
public:
    // Pids of this user's processes whose /proc/<pid>/exe is the file at
    // executablePath (the same file, compared by device and inode, so a path
    // through a link matches too); the calling process is left out.
    static std::vector<pid_t> FindByExecutable(const std::string& executablePath);
    // Pids of this user's processes whose executable's file name is fileName
    // (for a program that may be installed anywhere); the caller is left out.
    static std::vector<pid_t> FindByName(const std::string& fileName);
};

}  // namespace Platform
