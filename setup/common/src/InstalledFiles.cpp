#include "setup/InstalledFiles.h"

#include "setup/ShellFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace setup {

bool HasInstallMarker(const std::string& root) {
    if (root.empty())
        return false;
    struct stat st {};
    return lstat((root + "/" + kInstallMarkerName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DeleteInstalledFiles(const std::string& base, int pauseMs) {
    if (base.empty() || !HasInstallMarker(base))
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
