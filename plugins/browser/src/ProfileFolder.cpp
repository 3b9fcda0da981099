/*
 * Builds profile folder names and paths, moves a profile from its earlier place, and creates
 * private folders. MoveEarlierProfile relies on ProfileFolderPath for the target and on
 * MakePrivateFolder for its parent.
 */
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

std::string ProfileFolderPath(const std::string& cacheFolder, const std::string& folderName) {
    // With cacheFolder "/c": "" gives "/c/.browser" and "bob" gives "/c/.profiles/bob".
    return folderName.empty() ? cacheFolder + "/.browser" : cacheFolder + "/.profiles/" + folderName;
}

bool MoveEarlierProfile(const std::string& cacheFolder, const std::string& folderName) {
    if (folderName.empty())
        return false;
    // The cache folder's own subfolders, named as the utility library names them.
    const std::filesystem::path pictures =
        std::filesystem::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetPictureCachePath())).parent_path();
    // A user whose folder name equals the picture cache folder's name would otherwise take that
    // folder as a profile.
    if (folderName == pictures.filename().string())
        return false;
    const std::filesystem::path earlier = std::filesystem::path(cacheFolder) / folderName;
    const std::filesystem::path now = ProfileFolderPath(cacheFolder, folderName);
    std::error_code ec;
    // symlink_status does not follow links, so a symlink at the earlier place is never moved; any
    // existing entry at the target also stops the move.
    if (std::filesystem::symlink_status(earlier, ec).type() != std::filesystem::file_type::directory ||
        std::filesystem::symlink_status(now, ec).type() != std::filesystem::file_type::not_found)
        return false;
    // rename does not create ".profiles", so it is made (mode 0700) first.
    if (!MakePrivateFolder(now.parent_path().string()))
        return false;
    std::filesystem::rename(earlier, now, ec);
    return !ec;
}

bool MakePrivateFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    // create_directories' error is ignored; is_directory decides. A folder that already existed is
    // also set to 0700.
    return ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace TvrChromeWnd
