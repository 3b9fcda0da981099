/*
 * Builds the user's folder path: the users path, the name's folder component and a trailing slash.
 */
#include "TrayUserFolder.h"

#include "util/FilePath.h"

namespace TvrTray {

std::wstring UserFolderOf(const std::wstring& userName) {
    if (userName.empty()) return {};
    return Util::FilePathUtil::GetAppDataUsersPath() + Util::FilePathUtil::UserFolderName(userName) + L"/";
}

}  // namespace TvrTray
