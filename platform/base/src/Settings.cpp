#include "util/Settings.h"

#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <map>
#include <mutex>

namespace Util {
namespace {

// What a settings file was when it was read: a file written again, replaced
// (even by one of the same size within the same second) or removed since then
// compares unequal.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSec = 0;
    long modifiedNsec = 0;

    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modifiedSec == o.modifiedSec && modifiedNsec == o.modifiedNsec;
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedSec = info.st_mtim.tv_sec;
    stamp.modifiedNsec = info.st_mtim.tv_nsec;
    return stamp;
}

// The program folder's file, then the user's, whose values win.
struct SettingsFile {
    std::string path;
    FileStamp stamp;
};

// Guards every variable below.
std::mutex g_lock;
std::map<std::string, std::string> g_values;
SettingsFile g_files[2];
bool g_loaded = false;

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A settings file is a few hundred bytes.
constexpr size_t kMaxSettingsBytes = 1u << 20;

void ReadFile(const std::string& path) {
    std::string text;
    int error = 0;
    const Util::WholeFile::ReadResult read = Util::WholeFile::Read(path, kMaxSettingsBytes, &text, &error);
    if (read != Util::WholeFile::ReadResult::Read) {
        if (read != Util::WholeFile::ReadResult::CannotOpen || error != ENOENT)
            TVR_LOG_WARN("Settings") << "Settings::ReadFile | " << path << " is not read";
        return;
    }
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            TVR_LOG_WARN("Settings") << "Settings::ReadFile | ignored line " << number << " of " << path;
            continue;
        }
        g_values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
}

void ReadAllLocked() {
    g_values.clear();
    for (SettingsFile& file : g_files) {
        // Stamped before the read: a write that races with the read leaves a
        // newer stamp behind, and the next look reads the file again.
        file.stamp = StampOf(file.path);
        if (file.stamp.exists)
            ReadFile(file.path);
    }
    g_loaded = true;
}

// Every library of the client links its own copy of this class. Reading the
// files again whenever one changed keeps the copies in agreement: a library
// loaded after a change (a plug-in, a new engine) and one loaded before it see
// the same deployment, rather than one of them the hosts of the new one and the
// other the CA file of the old.
void LoadLocked() {
    if (!g_loaded) {
        g_files[0].path = StringEncoding::toUtf8(FilePathUtil::GetExeDirFilePath(L"settings.ini"));
        g_files[1].path = StringEncoding::toUtf8(FilePathUtil::GetAppDataConfigPath() + L"settings.ini");
        ReadAllLocked();
        return;
    }
    for (const SettingsFile& file : g_files) {
        if (!(StampOf(file.path) == file.stamp)) {
            ReadAllLocked();
            return;
        }
    }
}

}  // namespace

std::string Settings::Get(const std::string& key, const std::string& fallback) {
    std::lock_guard<std::mutex> hold(g_lock);
    LoadLocked();
    const auto it = g_values.find(key);
    return it == g_values.end() ? fallback : it->second;
}

std::wstring Settings::GetW(const std::string& key, const std::wstring& fallback) {
    std::lock_guard<std::mutex> hold(g_lock);
    LoadLocked();
    const auto it = g_values.find(key);
    return it == g_values.end() ? fallback : StringEncoding::fromUtf8(it->second);
}

int Settings::GetInt(const std::string& key, int fallback) {
    const std::string v = Get(key);
    if (v.empty())
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    return (end && *end == '\0') ? static_cast<int>(n) : fallback;
}

std::string Settings::GetHost(const std::string& key) {
    std::string host = Get(key);
    if (host.empty())
        return host;
    if (host.find("://") == std::string::npos)
        host = "https://" + host;
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}

void Settings::Reload() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_loaded = false;
    LoadLocked();
}

}  // namespace Util
