#include "ProfileFolder.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace TvrChromeWnd {

std::string ProfileFolderName(const std::string& name) {
    // The same folder name every other per-user folder of this user gets.
    return Util::StringEncoding::toUtf8(
        Util::FilePathUtil::UserFolderName(Util::StringEncoding::fromUtf8(name)));
}

bool MakePrivateFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace TvrChromeWnd
