/*
 * Get returns the runtime folder with a trailing '/' after making sure it exists, is a real
 * directory owned by this user, and has no group or other permission bits. It returns "" when any
 * of these checks fails. SafeName maps any text to a file name made only of letters, digits, '.',
 * '_' and '-'.
 */
#include "process/PrivateFolder.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

std::string PrivateFolder::Get() {
    const std::wstring wide = Util::FilePathUtil::GetRuntimePath();
    if (!Util::FilePathUtil::CreatePath(wide))
        return std::string();
    std::string path = Util::StringEncoding::toUtf8(wide);
    std::string bare = path;
    // Trailing slashes are stripped, keeping a lone "/", because a path ending in '/' would make
    // lstat follow a final symbolic link.
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    struct stat st {};
    // lstat: a symbolic link planted in /tmp must not redirect us elsewhere.
    if (::lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::string();
    // Any group or other bit, as in 0755, is cleared by setting 0700; if chmod fails, the folder
    // is not used.
    if ((st.st_mode & 077) != 0 && ::chmod(bare.c_str(), 0700) != 0)
        return std::string();
    if (path.back() != '/')
        path += '/';
    return path;
}

std::string PrivateFolder::SafeName(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Example: "../up" keeps both dots, turns '/' into '_', then its leading '.' becomes '_',
        // giving "_._up".
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        out += ok ? c : '_';
    }
    if (out.empty())
        out = "_";
    if (out[0] == '.')
        out[0] = '_';
    return out;
}

}  // namespace Platform
