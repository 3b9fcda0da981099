#pragma once
// The staging folder of one unpacking and the swap of its content into place,
// shared by the updater's unpacking and the installer's upgrade.
//
// Files are unpacked into a private staging folder inside the destination (same
// file system, so every move is a rename). Commit then puts them in place so
// that the programs never see a mix of two versions:
//   - each top-level folder the swap touches ("bin", the program folder with
//     the host, the updater and every library they link) is built whole beside
//     the installation, its unchanged files as hard links of the current ones,
//     and exchanged with the current folder in one rename: before it the old
//     folder is in place, after it the new one;
//   - a top-level file (the uninstaller) is replaced on its own, its old copy
//     kept in a private backup folder.
// Each step is first appended (and synced) to the destination's swap journal;
// what it placed is synced before the journal says committed. A process killed
// halfway leaves enough behind for Recover to put the old installation back (or
// to finish a swap that had committed). The object removes its private folders
// when it goes.
//
// Thread contract: one thread. The caller holds the installation's SwapLock for
// the object's whole life (and for Recover): a swap whose owner still runs is
// never recovered by anyone else.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace setup {

class SwapLock;

class StagedSwap {
public:
    // The journal's file name in the destination.
    static constexpr const char* kJournalName = ".tvr-swap-journal";
    // How the names of a swap's private folders in the destination begin
    // (a random suffix follows): staged files, replaced entries, the next
    // top-level folders.
    static constexpr const char* kStagingStem = ".tvr-staging-";
    static constexpr const char* kBackupStem = ".tvr-backup-";
    static constexpr const char* kNextStem = ".tvr-next-";

    enum class Recovery {
        Clean,       // no swap was left behind (leftover private folders are removed)
        RolledBack,  // an interrupted swap was undone: the old version is in place again
        Finished,    // a swap that had committed was finished: the new version stays
        Failed,      // an entry could not be put back, or the journal cannot be read (too large,
                     // not a regular file, an error): the journal and the private folders stay
    };

    // lock: the destination's lock, held by the caller; the destination is its folder.
    explicit StagedSwap(const SwapLock& lock);
    ~StagedSwap();
    StagedSwap(const StagedSwap&) = delete;
    StagedSwap& operator=(const StagedSwap&) = delete;

    // A program's path as its installation names it:
    // "<installation>/<private folder of a swap>/bin/<name>" becomes
    // "<installation>/bin/<name>". A process started from bin/ just before a
    // swap exchanged (or moved aside) the program folder runs from there (the
    // kernel names its program by the folder's new place); it still belongs to
    // the installation. The name alone says nothing (an installation of its
    // own may be called ".tvr-next-games"): the folder above must be an
    // installation of ours (IsDeletableInstallation) whose swap journal names
    // that folder as its next or backup folder, or the private folder must be
    // gone (removed at the end of its swap while the process ran on). Any
    // other path comes back as it is. Reads the file system.
    static std::string ProgramInInstallation(const std::string& programPath);

    // Rolls back a swap of the lock's folder that was killed before it
    // committed, finishes one that committed, and removes private folders left
    // behind. why says what failed.
    static Recovery Recover(const SwapLock& lock, std::string* why = nullptr);

    // Recovers (above), then makes the private folders inside the destination.
    bool Prepare(std::string& why);
    const std::string& StagingFolder() const { return m_staging; }
    // Where the entry rel (a cleaned relative name) is extracted to; its folders
    // are made in the staging folder.
    bool StagedFile(const std::string& rel, std::string& path, std::string& why);
    // What Commit does: make the folders; replace or add each file (a later
    // entry of the same name wins); replace each folder whole; remove each
    // removed entry. Staged entries that no call names are left out.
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

    // Tests only: called at every point of Commit where a kill leaves something
    // new behind (after each journal line, each backup, each move, each
    // exchange, each clean-up step), numbered from 0, so a test can stop the
    // process there.
    static void SetStepHookForTests(std::function<void(size_t point)> hook);

private:
    enum class Kind { File, Tree, Drop, Swap };
    struct Step {
        Kind kind;
        bool hadOld;
        std::string rel;
        ino_t inode = 0;  // Swap: the new folder's
    };
    struct Group;
    bool EnsureFolders(const std::string& root, const std::string& relFolder, bool journal, std::string& why);
    bool Journal(const std::string& line, std::string& why);
    void Point();
    bool Do(const Step& step, std::string& why);
    bool BuildNext(const Group& group, std::string& why);
    bool Exchange(const std::string& top, std::string& why);
    bool SyncPlaced(std::string& why);
    // Puts every replaced entry back; false when one could not be.
    bool Rollback();

    const SwapLock& m_lock;
    std::string m_dest;
    std::string m_staging;
    std::string m_backup;
    std::string m_next;
    int m_journal = -1;
    size_t m_point = 0;
    std::vector<std::string> m_folders;
    std::vector<Step> m_plan;
    std::vector<Step> m_done;                   // journalled, in order
    std::vector<std::string> m_createdFolders;  // relative to the destination, in order of creation
};

}  // namespace setup
