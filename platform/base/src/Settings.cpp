#include "util/Settings.h"

#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace Util {
namespace {

// Guards g_values and g_loaded.
std::mutex g_lock;
std::map<std::string, std::string> g_values;
bool g_loaded = false;

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void ReadFile(const std::wstring& path) {
    std::ifstream in(StringEncoding::toUtf8(path));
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

void LoadLocked() {
    if (g_loaded)
        return;
    g_values.clear();
    ReadFile(FilePathUtil::GetExeDirFilePath(L"settings.ini"));
    ReadFile(FilePathUtil::GetAppDataConfigPath() + L"settings.ini");
    g_loaded = true;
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
