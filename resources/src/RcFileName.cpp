/*
 * Derives a resource's local file name from its id, a hash of its URL and a cleaned extension,
 * then reports whether that name is already a regular file on disk.
 */
#include "RcFileName.h"

#include "IRcMgr.h"
#include "RcLog.h"
#include "util/StringEncoding.h"
#include "util/LogMask.h"

#include <sys/stat.h>

#include <cstdio>

namespace RcMgr {

uint64_t urlHash64(const std::wstring& url)
{
    const std::string bytes = Util::StringEncoding::toUtf8(url);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::wstring joinFolder(const std::wstring& folder, const std::wstring& name)
{
    // An empty folder gives the bare name, and a trailing slash is not doubled, so "a/" and "a"
    // both give "a/x".
    if (folder.empty() || folder.back() == L'/')
        return folder + name;
    return folder + L"/" + name;
}

namespace {

std::wstring sanitisedExtension(const std::wstring& segment, const wchar_t* fallback)
{
    // Query and fragment are cut first, so "img.PNG?v=2" gives the base "img.PNG" and the
    // extension "png"; an extension longer than 8, or with a character outside a-z and 0-9, falls
    // back.
    const std::wstring base = segment.substr(0, segment.find_first_of(L"?#"));
    const size_t dot = base.find_last_of(L'.');
    if (dot == std::wstring::npos)
        return fallback;
    std::wstring extension = base.substr(dot + 1);
    if (extension.empty() || extension.size() > 8)
        return fallback;
    for (wchar_t& c : extension) {
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')))
            return fallback;
    }
    return extension;
}

bool isFile(const std::wstring& path)
{
    struct stat st {};
    const std::string narrow = Util::StringEncoding::toUtf8(path);
    return ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

RcFileName makeRcFileName(uint32_t id, const std::wstring& url, const std::wstring& folder, int type)
{
    RcFileName out;
    if (url.empty() || folder.empty())
        return out;
    std::wstring extension;
    const size_t slash = url.find_last_of(L'/');
    // A URL without any '/' has no segment to read, so it gets "png" whatever its type.
    if (slash == std::wstring::npos) {
        extension = L"png";
    } else {
        const std::wstring segment = url.substr(slash + 1);
        if (type == RC_TYPE_SEED) {
            // The seed check fails unless both '=' and '&' appear; then the result is 0 with empty
            // paths.
            if (segment.find(L'=') == std::wstring::npos || segment.find(L'&') == std::wstring::npos) {
                RC_LOG_ERR << "RcMgr::CResourceMgr::getFileName | the torrent's download URL is error. URL = " << Util::LogMask::url(url);
                out.result = 0;
                return out;
            }
            extension = L"torrent";
        } else {
            extension = sanitisedExtension(segment, type == RC_TYPE_IMAGE ? L"png" : L"dat");
        }
    }
    wchar_t name[128];
    // For example, id 42 gives "42_", then the hash as 16 zero-padded hex digits, then the
    // extension; 128 wide characters hold a 10-digit id, 16 digits and an 8-character extension.
    std::swprintf(name, 128, L"%u_%016llx.%ls", static_cast<unsigned>(id),
                  static_cast<unsigned long long>(urlHash64(url)), extension.c_str());
    out.fileName = name;
    out.fullPath = joinFolder(folder, out.fileName);
    out.result = isFile(out.fullPath) ? 1 : 0;
    return out;
}

}  // namespace RcMgr
