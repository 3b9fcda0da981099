#include "setup/ShellFolders.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace setup {

namespace {

std::string XdgHome(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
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
    case SpecialFolder::Autostart: {
        const std::string config = XdgHome("XDG_CONFIG_HOME", ".config");
        path = config.empty() ? std::string() : config + "/autostart";
        break;
    }
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return !path.empty();
}

bool DeleteTree(const std::string& folder) {
    if (folder.empty())
        return false;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return false;  // a link or a file is not this folder
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);  // removes links as links
    return lstat(folder.c_str(), &st) != 0;
}

}  // namespace setup
