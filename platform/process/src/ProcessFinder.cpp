/*
 * Finds the pids of this user's other processes by executable. Both finders walk /proc through
 * ForEachOwnProcess, which keeps only numeric entries other than this process whose directory is
 * owned by the real uid. FindByExecutable compares device and inode of the file behind
 * /proc/<pid>/exe with the given path. FindByName compares only the last component of the link's
 * text.
 */
#include "process/ProcessFinder.h"

#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

// Calls visit(pid, "/proc/<pid>/exe") for each of this user's other processes.
void ForEachOwnProcess(const std::function<void(pid_t, const std::string&)>& visit) {
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        // Entries such as "self" or "." give 0 or leave characters after the number, so they are
        // skipped.
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me)
            continue;
        visit(static_cast<pid_t>(pid), dir + "/exe");
    }
    ::closedir(proc);
}

}  // namespace

std::vector<pid_t> ProcessFinder::FindByExecutable(const std::string& executablePath) {
    std::vector<pid_t> found;
    struct stat want {};
    if (::stat(executablePath.c_str(), &want) != 0)
        return found;
    ForEachOwnProcess([&](pid_t pid, const std::string& exe) {
        struct stat st {};
        // stat follows the exe link, so the same file reached under another name or link still
        // matches; processes whose link cannot be followed are skipped.
        if (::stat(exe.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)
            found.push_back(pid);
    });
    return found;
}

std::vector<pid_t> ProcessFinder::FindByName(const std::string& fileName) {
    std::vector<pid_t> found;
    ForEachOwnProcess([&](pid_t pid, const std::string& exe) {
        char buf[4096];
        // readlink does not add a NUL; n is used as the length, and a target longer than 4095
        // bytes is compared in its truncated form.
        const ssize_t n = ::readlink(exe.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return;
        std::string target(buf, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        // Example: "/opt/game/run (deleted)" becomes "/opt/game/run", whose last component "run"
        // is compared.
        if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
            target.resize(target.size() - deleted.size());
        const auto slash = target.rfind('/');
        // A target without '/' is compared whole.
        if (target.substr(slash == std::string::npos ? 0 : slash + 1) == fileName)
            found.push_back(pid);
    });
    return found;
}

}  // namespace Platform
