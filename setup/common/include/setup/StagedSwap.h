#pragma once
// The staging folder of one unpacking and the swap of its content into place,
// shared by the updater's unpacking and the installer's upgrade.
//
// Files are unpacked into a private staging folder inside the destination (same
// file system, so every move is a rename). Commit moves them over their targets
// one by one, keeping each replaced entry in a private backup folder; a failure
// moves every backup back and removes what was added. Before each move a line
// is appended (and synced) to the destination's swap journal, so that a process
// killed halfway leaves enough behind for Recover, which the next unpacking runs
// first, to put the old installation back (or to finish a swap that had been
// committed). The object removes its staging and backup folders when it goes.
//
// Thread contract: one thread; one swap per destination at a time (the caller's
// lock: the updater's, or the installer's single instance).
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace setup {

class StagedSwap {
public:
    // The journal's file name in the destination.
    static constexpr const char* kJournalName = ".tvr-swap-journal";

    // dest: the destination folder, without a trailing "/".
    explicit StagedSwap(std::string dest);
    ~StagedSwap();
    StagedSwap(const StagedSwap&) = delete;
    StagedSwap& operator=(const StagedSwap&) = delete;

    // Rolls back a swap of dest that was killed before it committed, finishes one
    // that committed, and removes staging and backup folders left behind. False
    // (why says) when an entry could not be put back; the journal then stays for
    // the next try.
    static bool Recover(const std::string& dest, std::string* why = nullptr);

    // Recovers (above), then makes the staging folder inside the destination.
    bool Prepare(std::string& why);
    const std::string& StagingFolder() const { return m_staging; }
    // Where the entry rel (a cleaned relative name) is extracted to; its folders
    // are made in the staging folder.
    bool StagedFile(const std::string& rel, std::string& path, std::string& why);
    // What Commit does, in this order: make the folders; replace or add each file
    // (a later entry of the same name wins); replace each folder whole; move each
    // removed entry away.
    void AddFolder(const std::string& rel);
    void AddFile(const std::string& rel);
    void AddTree(const std::string& rel);
    void AddRemoval(const std::string& rel);
    // The mode an entry gets when the archive gives none: the file's it replaces,
    // else 0644.
    mode_t ExistingMode(const std::string& rel) const;

    // Swaps everything staged into place; on failure everything is put back and
    // why says what failed.
    bool Commit(std::string& why);

    // Tests only: called after each journalled step of Commit with its number
    // (from 0), so a test can stop the process in the middle of a swap.
    static void SetStepHookForTests(std::function<void(size_t step)> hook);

private:
    enum class Kind { File, Tree, Drop };
    struct Step {
        Kind kind;
        bool hadOld;
        std::string rel;
    };
    bool EnsureFolders(const std::string& root, const std::string& relFolder, bool journal, std::string& why);
    bool Journal(const std::string& line, std::string& why);
    bool Do(const Step& step, std::string& why);
    // Puts every replaced entry back; false when one could not be.
    bool Rollback();

    std::string m_dest;
    std::string m_staging;
    std::string m_backup;
    int m_journal = -1;
    std::vector<std::string> m_folders;
    std::vector<Step> m_plan;
    std::vector<Step> m_done;                   // journalled, in order
    std::vector<std::string> m_createdFolders;  // relative to the destination, in order of creation
};

}  // namespace setup
