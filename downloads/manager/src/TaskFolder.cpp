#include "TaskFolder.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// True when inner is outer or lies below it (both normalised).
bool IsWithin(const std::string& inner, const std::string& outer) {
    if (outer.empty() || inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

std::vector<std::string> ProtectedFolders() {
    std::vector<std::string> out;
    auto add = [&out](const std::string& folder) {
        const std::string n = CTaskFolders::Normalize(folder);
        if (!n.empty())
            out.push_back(n);
    };
    if (const char* home = std::getenv("HOME"))
        add(home);
    using Util::FilePathUtil;
    for (const std::wstring& w :
         {FilePathUtil::GetAppDataPath(), FilePathUtil::GetAppDataUsersPath(), FilePathUtil::GetAppDataConfigPath(),
          FilePathUtil::GetAppDataCachePath(), FilePathUtil::GetAppDataLogPath(), FilePathUtil::GetAppBinDirectory()})
        add(Util::StringEncoding::toUtf8(w));
    return out;
}

}  // namespace

void CTaskFolders::Remember(const std::string& task, const std::string& folder) {
    m_folders[task] = Normalize(folder);
}

std::string CTaskFolders::FolderOf(const std::string& task) const {
    auto it = m_folders.find(task);
    return it == m_folders.end() ? std::string() : it->second;
}

std::string CTaskFolders::Normalize(const std::string& folder) {
    if (folder.empty())
        return std::string();
    fs::path p = fs::path(folder).lexically_normal();
    if (!p.is_absolute())
        return std::string();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool CTaskFolders::IsRemovableFolder(const std::string& normalized, std::string* why) {
    if (normalized.empty() || normalized == "/") {
        if (why)
            *why = "not a folder of its own";
        return false;
    }
    for (const std::string& guarded : ProtectedFolders()) {
        if (IsWithin(guarded, normalized)) {
            if (why)
                *why = "holds " + guarded;
            return false;
        }
    }
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(normalized, ec);
    if (fs::is_symlink(st)) {
        if (why)
            *why = "is a symbolic link";
        return false;
    }
    if (fs::exists(st) && !fs::is_directory(st)) {
        if (why)
            *why = "is not a folder";
        return false;
    }
    return true;
}

bool CTaskFolders::RemoveTaskFolder(const std::string& task, const std::string& requested, std::string* why) {
    auto it = m_folders.find(task);
    if (it == m_folders.end()) {
        if (why)
            *why = "unknown task";
        return false;
    }
    const std::string folder = it->second;
    if (Normalize(requested) != folder) {
        if (why)
            *why = "the folder is not the one the task was added with";
        return false;
    }
    if (!IsRemovableFolder(folder, why))
        return false;
    for (const auto& [other, otherFolder] : m_folders) {
        if (other != task && (IsWithin(otherFolder, folder) || IsWithin(folder, otherFolder))) {
            if (why)
                *why = "shared with the task " + other;
            return false;
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);  // removes links inside as links, never their targets
    if (ec) {
        if (why)
            *why = ec.message();
        return false;
    }
    m_folders.erase(it);
    return true;
}
