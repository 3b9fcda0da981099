#pragma once
// The staging folder of one unpacking and the swap of its files into place.
//
// Files are extracted into a private folder inside the destination (same file
// system, so every move is a rename). Commit moves them over their targets one by
// one, keeping each replaced file as a hard link (or, failing that, a rename) in a
// private backup folder; a failure moves every backup back and removes what was
// added. The object removes its staging and backup folders when it goes.
//
// Thread contract: one thread.
#include <string>
#include <sys/types.h>
#include <vector>

namespace unzipdetail {

class StagedSwap {
public:
    // dest: the destination folder, without a trailing "/".
    explicit StagedSwap(std::string dest);
    ~StagedSwap();
    StagedSwap(const StagedSwap&) = delete;
    StagedSwap& operator=(const StagedSwap&) = delete;

    // Makes the staging folder inside the destination.
    bool Prepare(std::string& why);
    // Where the entry rel (a cleaned relative name) is extracted to; its folders
    // are made in the staging folder.
    bool StagedFile(const std::string& rel, std::string& path, std::string& why);
    // The entries to lay down, in archive order (a later entry of the same name wins).
    void AddFile(const std::string& rel);
    void AddFolder(const std::string& rel);
    // The mode an entry gets when the archive gives none: the file's it replaces,
    // else 0644.
    mode_t ExistingMode(const std::string& rel) const;

    // Swaps every staged file into place; on failure everything is put back and
    // why says what failed.
    bool Commit(std::string& why);

private:
    struct Done {
        std::string target;
        std::string backup;  // empty: there was no old file
    };
    bool EnsureFolders(const std::string& root, const std::string& relFolder, bool recordCreated, std::string& why);
    bool SwapOne(const std::string& rel, std::string& why);
    void Rollback();

    std::string m_dest;
    std::string m_staging;
    std::string m_backup;
    std::vector<std::string> m_files;
    std::vector<std::string> m_folders;
    std::vector<Done> m_done;
    std::vector<std::string> m_createdFolders;  // in the destination, in order of creation
};

}  // namespace unzipdetail
