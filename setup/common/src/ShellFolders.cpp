/*
 * Resolves the user's desktop, applications, icon-theme and autostart folders, and creates, checks
 * and deletes shortcuts there, and whole folder trees. GetSpecialFolder takes the XDG data or
 * config folder through XdgHome, falling back below HOME. Shortcut names go through ShortcutPath,
 * which accepts a single file-name component only. DeleteTree removes a folder from its parent
 * with RemoveEntryAt, so nothing below it is followed through a link.
 */
#include "setup/ShellFolders.h"

#include "NoFollowTree.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace setup {

namespace {

std::string XdgHome(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A relative value is ignored, as the XDG rules say; with XDG_DATA_HOME unset and HOME
    // "/home/u", Applications becomes "/home/u/.local/share/applications".
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return std::string();
    return std::string(home) + "/" + fallback;
}

}  // namespace

bool GetSpecialFolder(SpecialFolder folder, std::string& path) {
    switch (folder) {
    case SpecialFolder::Desktop:
        path = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetDesktopPath());
        break;
    case SpecialFolder::Applications: {
        const std::string data = XdgHome("XDG_DATA_HOME", ".local/share");
        path = data.empty() ? std::string() : data + "/applications";
        break;
    }
    case SpecialFolder::Icons: {
        const std::string data = XdgHome("XDG_DATA_HOME", ".local/share");
        path = data.empty() ? std::string() : data + "/icons/hicolor";
        break;
    }
    case SpecialFolder::Autostart: {
        const std::string config = XdgHome("XDG_CONFIG_HOME", ".config");
        path = config.empty() ? std::string() : config + "/autostart";
        break;
    }
    }
    // Trailing slashes are trimmed, but a lone "/" is kept: "/x/" gives "/x".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return !path.empty();
}

namespace {

// A shortcut's name is one file-name component.
bool ShortcutPath(SpecialFolder folder, const std::string& fileName, std::string& path) {
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
        return false;
    std::string base;
    if (!GetSpecialFolder(folder, base))
        return false;
    path = base + "/" + fileName;
    return true;
}

}  // namespace

bool ShortcutExists(SpecialFolder folder, const std::string& fileName) {
    std::string path;
    struct stat st {};
    // Only a regular file counts; a link at the name does not.
    return ShortcutPath(folder, fileName, path) && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateShortcut(const std::string& linkPath, const Platform::DesktopEntry& entry, mode_t mode) {
    const std::filesystem::path path(linkPath);
    std::error_code ec;
    // Errors making the parent folders are not checked here.
    std::filesystem::create_directories(path.parent_path(), ec);
    return Platform::DesktopEntryFile::Write(Util::StringEncoding::fromUtf8(linkPath), entry, mode);
}

bool DeleteShortcut(SpecialFolder folder, const std::string& fileName) {
    std::string path;
    if (!ShortcutPath(folder, fileName, path))
        return false;
    // A shortcut already absent counts as deleted.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool DeleteTree(const std::string& folder) {
    if (folder.empty() || folder[0] != '/')
        return false;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return false;  // a link or a file is not this folder
    const size_t slash = path.rfind('/');
    // Only the last component is handled without following links; the parent is opened as given.
    // For "/a/b/" the parent is "/a" and the name "b"; for "/" the name is empty and RemoveEntryAt
    // refuses it.
    const int parent = open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    const bool gone = RemoveEntryAt(parent, path.substr(slash + 1));
    close(parent);
    return gone;
}

}  // namespace setup
