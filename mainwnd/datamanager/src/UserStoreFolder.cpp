/*
 * Builds a user's store folder: the Users path plus the client's folder name for the
 * wide-converted user name, and a trailing slash.
 */
#include "UserStoreFolder.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

namespace TvrDataManager {

std::wstring UserStoreFolder(const std::string& userName)
{
    if (userName.empty())
        return std::wstring();
    return Util::FilePathUtil::GetAppDataUsersPath() +
           Util::FilePathUtil::UserFolderName(Util::StringEncoding::mbcsToUnicode(userName.c_str())) + L"/";
}

}  // namespace TvrDataManager
