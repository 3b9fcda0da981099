#include "duilib/ResourceArchive.h"

#include "util/Log.h"
#include "util/StringEncoding.h"

#include <fstream>
#include <mutex>
#include <unzip.h>
#include <vector>

namespace DuiLib {
namespace {

constexpr const char* kLog = "DuiResource";

// Guards the folder, the archive's path and its reader.
std::mutex g_lock;
std::wstring g_folder;
std::wstring g_zipPath;
unzFile g_zip = nullptr;

void CloseLocked() {
    if (g_zip)
        unzClose(g_zip);
    g_zip = nullptr;
    g_zipPath.clear();
}

// The name as a relative '/'-separated path, or empty when it is absolute or
// leaves its folder.
std::string SafeRelativeName(const std::wstring& name) {
    std::string utf8 = Util::StringEncoding::toUtf8(name);
    for (char& c : utf8)
        if (c == '\\')
            c = '/';
    if (utf8.empty() || utf8[0] == '/')
        return std::string();
    std::string out;
    size_t pos = 0;
    while (pos <= utf8.size()) {
        const size_t slash = utf8.find('/', pos);
        const std::string part = utf8.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (part == "..")
            return std::string();
        if (!part.empty() && part != ".") {
            if (!out.empty())
                out += '/';
            out += part;
        }
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    return out;
}

bool ReadEntryLocked(const std::string& name, std::string& data) {
    if (unzLocateFile(g_zip, name.c_str(), 1) != UNZ_OK && unzLocateFile(g_zip, name.c_str(), 2) != UNZ_OK)
        return false;
    unz_file_info info {};
    if (unzGetCurrentFileInfo(g_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (info.uncompressed_size > ResourceArchive::kMaxResourceBytes) {
        TVR_LOG_ERR(kLog) << "ResourceArchive::ReadResource | " << name.c_str() << " is too large";
        return false;
    }
    if (unzOpenCurrentFile(g_zip) != UNZ_OK)
        return false;
    std::string out;
    out.reserve(info.uncompressed_size);
    char buf[16384];
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(g_zip, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // The announced size may lie; the cap holds regardless.
        if (out.size() + static_cast<size_t>(n) > ResourceArchive::kMaxResourceBytes) {
            ok = false;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    // unzCloseCurrentFile checks the entry's CRC once it was read to its end.
    if (unzCloseCurrentFile(g_zip) != UNZ_OK)
        ok = false;
    if (!ok) {
        TVR_LOG_ERR(kLog) << "ResourceArchive::ReadResource | " << name.c_str() << " is damaged in " << g_zipPath;
        return false;
    }
    data.swap(out);
    return true;
}

}  // namespace

void ResourceArchive::SetResourcePath(const std::wstring& folder) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_folder = folder;
    if (!g_folder.empty() && g_folder.back() != L'/')
        g_folder += L'/';
}

std::wstring ResourceArchive::GetResourcePath() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_folder;
}

bool ResourceArchive::SetResourceZip(const std::wstring& zipName) {
    std::lock_guard<std::mutex> hold(g_lock);
    CloseLocked();
    if (zipName.empty())
        return true;
    const std::wstring path = zipName[0] == L'/' ? zipName : g_folder + zipName;
    unzFile zip = unzOpen64(Util::StringEncoding::toUtf8(path).c_str());
    if (!zip) {
        TVR_LOG_ERR(kLog) << "ResourceArchive::SetResourceZip | cannot open the skin archive " << path;
        return false;
    }
    g_zip = zip;
    g_zipPath = path;
    return true;
}

std::wstring ResourceArchive::GetResourceZip() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_zipPath;
}

bool ResourceArchive::ReadResource(const std::wstring& name, std::string& data) {
    const std::string relative = SafeRelativeName(name);
    if (relative.empty()) {
        TVR_LOG_WARN(kLog) << "ResourceArchive::ReadResource | refused the resource name " << name;
        return false;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_zip)
        return ReadEntryLocked(relative, data);
    if (g_folder.empty())
        return false;
    std::ifstream in(Util::StringEncoding::toUtf8(g_folder) + relative, std::ios::binary);
    if (!in)
        return false;
    std::string out;
    char buf[16384];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out.append(buf, static_cast<size_t>(in.gcount()));
        if (out.size() > kMaxResourceBytes)
            return false;
    }
    data.swap(out);
    return true;
}

void ResourceArchive::Reset() {
    std::lock_guard<std::mutex> hold(g_lock);
    CloseLocked();
    g_folder.clear();
}

}  // namespace DuiLib
