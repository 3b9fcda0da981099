#include "UserStoreFolder.h"

#include <cstdio>

#include "util/FilePath.h"
#include "util/StringEncoding.h"

namespace TvrDataManager {
namespace {

// Interim: hex-escapes every character outside [A-Za-z0-9_-] until the utility
// library's user-folder function is merged.
std::wstring UserFolderName(const std::wstring& name)
{
    std::wstring out;
    for (wchar_t c : name) {
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
            c == L'_') {
            out += c;
        } else {
            wchar_t buf[16];
            std::swprintf(buf, 16, L"%%%X;", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out.empty() ? std::wstring(L"%;") : out;
}

}  // namespace

std::wstring UserStoreFolder(const std::string& userName)
{
    if (userName.empty())
        return std::wstring();
    return Util::FilePathUtil::GetAppDataUsersPath() +
           UserFolderName(Util::StringEncoding::mbcsToUnicode(userName.c_str())) + L"/";
}

}  // namespace TvrDataManager
