#include "setup/InstalledFiles.h"

#include "setup/ShellFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace setup {

bool HasInstallMarker(const std::string& root) {
    if (root.empty())
        return false;
    struct stat st {};
    return lstat((root + "/" + kInstallMarkerName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string SoftwareFolderFromInstallPath(const std::string& installPath) {
    static const std::string ending = "/bin/TVR";
    if (installPath.size() <= ending.size() ||
        installPath.compare(installPath.size() - ending.size(), ending.size(), ending) != 0)
        return std::string();
    return installPath.substr(0, installPath.size() - ending.size());
}

bool IsDeletableInstallation(const std::string& folder) {
    if (folder.empty() || folder[0] != '/')
        return false;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(folder, ec);
    if (ec || real == "/")
        return false;
    if (const char* home = std::getenv("HOME")) {
        const std::filesystem::path realHome = std::filesystem::canonical(home, ec);
        if (!ec && real == realHome)
            return false;
    }
    return HasInstallMarker(folder);
}

void DeleteInstalledFiles(const std::string& base, int pauseMs) {
    if (!IsDeletableInstallation(base))
        return;
    for (const InstalledFile* entry = kInstalledFiles; entry->path[0] != '\0'; ++entry) {
        std::string path = base + "/" + entry->path;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (entry->isFolder && S_ISDIR(st.st_mode))
                DeleteTree(path);
            else if (!S_ISDIR(st.st_mode))
                unlink(path.c_str());
        }
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

}  // namespace setup
