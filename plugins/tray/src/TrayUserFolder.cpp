#include "TrayUserFolder.h"

#include "util/FilePath.h"

namespace TvrTray {

std::wstring UserFolderOf(const std::wstring& userName) {
    // TODO(user-folder): the shared user-folder function of the utility library.
    if (userName.empty() || userName == L"." || userName == L".." ||
        userName.find_first_of(L"/\\") != std::wstring::npos)
        return {};
    return Util::FilePathUtil::GetAppDataUsersPath() + userName + L"/";
}

}  // namespace TvrTray
