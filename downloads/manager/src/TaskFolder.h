#pragma once
// The download folders of the tasks an engine has added, and the one safe way
// to delete one of them.
//
// Used on one engine's worker thread only (and by Stop after it ended).
#include <map>
#include <string>

class CTaskFolders {
public:
    // The name of the folder downloads go under ("<download path>TvrDownload/
    // <user>/GID<game id>/"): a task's download root is the nearest folder of
    // this name above the folder it was added with.
    static constexpr const char* kDownloadRootName = "TvrDownload";

    // Remembers the folder a task was added with (replacing an older one), with
    // its download root as the root's real path is at this moment.
    void Remember(const std::string& task, const std::string& folder);
    bool Knows(const std::string& task) const { return m_folders.count(task) != 0; }
    // The folder the task was added with, empty when the task is unknown.
    std::string FolderOf(const std::string& task) const;

    // True when the task's files may be deleted from requested: the task is
    // known; requested names the folder it was added with; that folder lies
    // inside the download root it was added under, and still does with every
    // symbolic link on the way resolved (the root's real path unchanged since
    // the add). False, with the reason in *why, otherwise.
    bool MayDeleteFrom(const std::string& task, const std::string& requested, std::string* why) const;

    // Deletes the task's own download folder with everything in it, when:
    // MayDeleteFrom allows it (the trailing separator and "." steps aside in
    // requested do not matter); and the folder is safe to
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
    struct Added {
        std::string folder;  // normalised
        std::string root;    // the download root's real path at the add; empty when there is none
    };
    std::map<std::string, Added> m_folders;  // task (seed path) -> its folder
};
