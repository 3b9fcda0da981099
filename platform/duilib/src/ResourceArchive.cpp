#include "duilib/ResourceArchive.h"

#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <string>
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
        // The announced size may lie; neither it nor the cap is passed.
        if (out.size() + static_cast<size_t>(n) > info.uncompressed_size) {
            ok = false;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    // unzCloseCurrentFile checks the entry's CRC only once it was read to its
    // announced end; an entry that ends early is damaged as well.
    if (out.size() != info.uncompressed_size)
        ok = false;
    if (unzCloseCurrentFile(g_zip) != UNZ_OK)
        ok = false;
    if (!ok) {
        TVR_LOG_ERR(kLog) << "ResourceArchive::ReadResource | " << name.c_str() << " is damaged in " << g_zipPath;
        return false;
    }
    data.swap(out);
    return true;
}

// Sums what the archive's entries announce; false when the archive is past the
// bounds (the reason logged) or its directory cannot be walked.
bool WithinBounds(unzFile zip, const std::wstring& path) {
    unz_global_info64 global {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return false;
    if (global.number_entry > ResourceArchive::kMaxArchiveEntries) {
        TVR_LOG_ERR(kLog) << "ResourceArchive::SetResourceZip | " << path << " holds " << global.number_entry
                          << " entries, more than " << ResourceArchive::kMaxArchiveEntries;
        return false;
    }
    uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        total += info.uncompressed_size;
        if (total > ResourceArchive::kMaxArchiveBytes) {
            TVR_LOG_ERR(kLog) << "ResourceArchive::SetResourceZip | " << path << " unpacks to more than "
                              << ResourceArchive::kMaxArchiveBytes << " bytes";
            return false;
        }
    }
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
    // minizip opens by name: it gets the name of a descriptor that was checked
    // to be a regular file, so a FIFO or a device in the archive's place never
    // blocks the start (the name opens that same file again).
    const Util::UniqueFd checked = Util::WholeFile::OpenForReading(Util::StringEncoding::toUtf8(path));
    unzFile zip = checked.get() < 0
                      ? nullptr
                      : unzOpen64(("/proc/self/fd/" + std::to_string(checked.get())).c_str());
    if (!zip) {
        TVR_LOG_ERR(kLog) << "ResourceArchive::SetResourceZip | cannot open the skin archive " << path;
        return false;
    }
    if (!WithinBounds(zip, path)) {
        unzClose(zip);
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
    std::string out;
    if (Util::WholeFile::Read(Util::StringEncoding::toUtf8(g_folder) + relative, kMaxResourceBytes, &out) !=
        Util::WholeFile::ReadResult::Read)
        return false;
    data.swap(out);
    return true;
}

void ResourceArchive::Reset() {
    std::lock_guard<std::mutex> hold(g_lock);
    CloseLocked();
    g_folder.clear();
}

}  // namespace DuiLib
