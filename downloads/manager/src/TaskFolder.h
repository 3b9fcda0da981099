#pragma once
// The download folders of the tasks an engine has added, and the one safe way
// to delete one of them.
//
// Used on one engine's worker thread only (and by Stop after it ended).
#include <map>
#include <string>

class CTaskFolders {
public:
    // Remembers the folder a task was added with (replacing an older one).
    void Remember(const std::string& task, const std::string& folder);
    bool Knows(const std::string& task) const { return m_folders.count(task) != 0; }
    // The folder the task was added with, empty when the task is unknown.
    std::string FolderOf(const std::string& task) const;

    // Deletes the task's own download folder with everything in it, when:
    // the task is known; requested names the same folder as its add (the
    // trailing separator and "." steps aside); and the folder is safe to
    // delete (see IsRemovableFolder) and is no other known task's folder, nor
    // holds or lies in one. A symbolic link is never followed. The task is
    // forgotten when its folder is gone (or was never made). False, with the
    // reason in *why, when nothing was deleted.
    bool RemoveTaskFolder(const std::string& task, const std::string& requested, std::string* why);

    // The normal form folders are compared in: absolute, no "." or ".."
    // steps, no trailing separator. Empty for an empty or relative path.
    static std::string Normalize(const std::string& folder);
    // False for the root, for any folder holding (or being) the user's home,
    // the client's own data, configuration, cache, log or program folders, and
    // for a path that is not a plain folder (a symbolic link, a file).
    static bool IsRemovableFolder(const std::string& normalized, std::string* why);

private:
    std::map<std::string, std::string> m_folders;  // task (seed path) -> normalised folder
};
