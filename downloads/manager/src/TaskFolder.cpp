/*
 * Keeps, for each task, the normalised folder it was added with and the real path of the download
 * root above it, and decides from these whether the folder may be deleted. Remember records both
 * when the task is added. MayDeleteFrom later checks the request and the folder's current real
 * path against that record, so a root that has since become something else is refused.
 * RemoveTaskFolder adds the IsRemovableFolder checks and an overlap check against other tasks'
 * folders before remove_all. It forgets the task only once the removal succeeded.
 */
#include "TaskFolder.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// True when inner is outer or lies below it (both normalised).
bool IsWithin(const std::string& inner, const std::string& outer) {
    // A plain prefix test is not enough, since "/a/bc" starts with "/a/b" but is not below it. The
    // next character must therefore be '/', unless outer is "/" itself, as with "/x" below "/".
    if (outer.empty() || inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

// Each entry is normalised so IsWithin can compare it; an empty or relative value is skipped.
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

// The nearest folder named kDownloadRootName above folder (normalised), or "".
std::string DownloadRootOf(const std::string& folder) {
    fs::path root;
    fs::path walked;
    const fs::path path(folder);
    // The last match wins, so the deepest folder of that name is the root. A final component of
    // that name does not count: "/d/TvrDownload/u/GID1" gives "/d/TvrDownload", but
    // "/d/TvrDownload" alone gives "".
    for (auto part = path.begin(); part != path.end(); ++part) {
        walked /= *part;
        if (*part == CTaskFolders::kDownloadRootName && std::next(part) != path.end())
            root = walked;
    }
    return root.string();
}

// The real path of path (every symbolic link resolved; parts that do not exist
// yet kept as written), or "" when it cannot be made.
std::string RealPath(const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    return ec ? std::string() : real.string();
}

}  // namespace

void CTaskFolders::Remember(const std::string& task, const std::string& folder) {
    Added added;
    added.folder = Normalize(folder);
    // The root's real path is fixed here, so a later change to it shows up as a mismatch in
    // MayDeleteFrom.
    const std::string root = DownloadRootOf(added.folder);
    if (!root.empty())
        added.root = RealPath(root);
    m_folders[task] = added;
}

std::string CTaskFolders::FolderOf(const std::string& task) const {
    auto it = m_folders.find(task);
    return it == m_folders.end() ? std::string() : it->second.folder;
}

bool CTaskFolders::MayDeleteFrom(const std::string& task, const std::string& requested, std::string* why) const {
    auto it = m_folders.find(task);
    if (it == m_folders.end()) {
        if (why)
            *why = "unknown task";
        return false;
    }
    const Added& added = it->second;
    if (added.folder.empty() || Normalize(requested) != added.folder) {
        if (why)
            *why = "the folder is not the one the task was added with";
        return false;
    }
    if (added.root.empty()) {
        if (why)
            *why = std::string("the folder is not inside a download root (") + kDownloadRootName + ")";
        return false;
    }
    const std::string real = RealPath(added.folder);
    // Refused when the folder now resolves to the root itself or to a place outside it. Also
    // refused when the root found again from the folder no longer resolves to the path saved at
    // the add.
    if (real.empty() || real == added.root || !IsWithin(real, added.root) ||
        RealPath(DownloadRootOf(added.folder)) != added.root) {
        if (why)
            *why = "the folder no longer lies inside its download root " + added.root;
        return false;
    }
    return true;
}

std::string CTaskFolders::Normalize(const std::string& folder) {
    if (folder.empty())
        return std::string();
    fs::path p = fs::path(folder).lexically_normal();
    if (!p.is_absolute())
        return std::string();
    std::string text = p.string();
    // lexically_normal keeps a trailing separator ("/a/b/" stays as it is), which would make equal
    // folders compare unequal; "/" alone is kept.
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
    // Refused when the folder holds a protected one: "/home" is refused when HOME is "/home/u".
    for (const std::string& guarded : ProtectedFolders()) {
        if (IsWithin(guarded, normalized)) {
            if (why)
                *why = "holds " + guarded;
            return false;
        }
    }
    std::error_code ec;
    // symlink_status does not follow a final link, so a link is seen as a link. A path that does
    // not exist passes both checks and leaves nothing to remove.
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
    if (!MayDeleteFrom(task, requested, why))
        return false;
    auto it = m_folders.find(task);
    const std::string folder = it->second.folder;
    if (!IsRemovableFolder(folder, why))
        return false;
    for (const auto& [other, otherAdded] : m_folders) {
        const std::string& otherFolder = otherAdded.folder;
        // Both directions are checked, because a folder that holds another task's folder, or lies
        // inside one, would take that task's files with it.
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
