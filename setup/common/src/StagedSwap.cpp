#include "setup/StagedSwap.h"

#include "NoFollowTree.h"
#include "SwapTree.h"
#include "setup/InstalledFiles.h"
#include "setup/SwapLock.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace setup {

namespace {

// A journal lists one line per file of a package: far below this.
constexpr size_t kMaxJournalBytes = 64u << 20;

std::function<void(size_t)>& StepHook() {
    static std::function<void(size_t)> hook;
    return hook;
}

std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string ParentOf(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string TopOf(const std::string& rel) { return rel.substr(0, rel.find('/')); }

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool MakePrivateFolder(const std::string& dest, const char* stem, std::string& path, std::string& why) {
    std::string pattern = dest + "/" + stem + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        why = Errno("cannot make", pattern);
        return false;
    }
    path = pattern;
    return true;
}

// Removes path (a file, a link or a folder with its content), never following a link.
void RemovePath(const std::string& path) {
    if (path.empty())
        return;
    const size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    RemoveEntryAt(fd, path.substr(slash + 1));
    close(fd);
}

// A relative name as the journal may hold it.
bool SafeRel(const std::string& rel) { return IsInsideName(rel); }

bool OwnFolderName(const std::string& name, const char* stem) {
    return name.rfind(stem, 0) == 0 && name.find('/') == std::string::npos && name.size() > std::strlen(stem);
}

// Undoes one journalled step of a top-level entry; true when the old entry is
// back in place (or there was none). Safe to run again on a step already undone.
bool UndoStep(const std::string& dest, const std::string& staging, const std::string& backup, char kind,
              bool hadOld, const std::string& rel) {
    const std::string target = dest + "/" + rel;
    const std::string kept = backup.empty() ? std::string() : backup + "/" + rel;
    // The new entry is in place once it left the staging folder.
    const bool placed = kind != 'd' && !staging.empty() && !Exists(staging + "/" + rel);
    if (hadOld && !kept.empty() && Exists(kept)) {
        if (placed && kind == 't')
            RemovePath(target);
        return rename(kept.c_str(), target.c_str()) == 0;
    }
    if (!hadOld && placed)
        RemovePath(target);
    return true;
}

// Undoes the exchange of the top-level folder top, whose new version has the
// inode built. The old version is in the next folder (exchanged there) or in
// the backup folder (moved there where the file system cannot exchange).
bool UndoSwap(const std::string& dest, const std::string& next, const std::string& backup, bool hadOld,
              ino_t built, const std::string& top) {
    const std::string target = dest + "/" + top;
    const ino_t now = InodeOf(target);
    const bool placed = now != 0 && now == built;
    if (!hadOld) {
        if (placed)
            RemovePath(target);
        return !placed || !Exists(target);
    }
    std::string old;
    if (!backup.empty() && Exists(backup + "/" + top))
        old = backup + "/" + top;
    else if (!next.empty() && Exists(next + "/" + top) && InodeOf(next + "/" + top) != built)
        old = next + "/" + top;
    if (!placed) {
        if (now != 0)
            return true;  // the old folder never left
        return !old.empty() && rename(old.c_str(), target.c_str()) == 0;
    }
    if (old.empty())
        return false;
    if (old == next + "/" + top && ExchangePaths(old, target))
        return true;
    // The new folder goes aside first (beside the old one, in a private
    // folder): for a moment nothing is in place.
    const std::string aside = ParentOf(old) + "/.undone-" + top;
    return rename(target.c_str(), aside.c_str()) == 0 && rename(old.c_str(), target.c_str()) == 0;
}

// What the journal at path holds: its complete lines (a line cut short by a
// kill or a full disk is no step) when it could be read.
enum class JournalState { Absent, Read, Unreadable };
JournalState JournalLines(const std::string& path, std::vector<std::string>& lines, std::string& why) {
    // Read through the non-blocking open: a FIFO in the journal's place is
    // never opened and never holds the recovery.
    std::string all;
    int error = 0;
    switch (Util::WholeFile::Read(path, kMaxJournalBytes, &all, &error)) {
    case Util::WholeFile::ReadResult::Read:
        break;
    case Util::WholeFile::ReadResult::CannotOpen:
        if (error == ENOENT)
            return JournalState::Absent;
        why = path + " cannot be opened: " + std::strerror(error);
        return JournalState::Unreadable;
    case Util::WholeFile::ReadResult::NotAFile:
        why = path + " is not a regular file";
        return JournalState::Unreadable;
    case Util::WholeFile::ReadResult::TooLarge:
        why = path + " is over " + std::to_string(kMaxJournalBytes) + " bytes";
        return JournalState::Unreadable;
    case Util::WholeFile::ReadResult::ReadFailed:
        why = path + " cannot be read: " + std::strerror(error);
        return JournalState::Unreadable;
    }
    size_t start = 0;
    for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return JournalState::Read;
}

// Whether folder, named with the stem of word's journal line ("next",
// "backup"), is a private folder of a swap of installation (see
// ProgramInInstallation).
bool IsSwapFolderOf(const std::string& installation, const std::string& folder, const char* word) {
    if (!IsDeletableInstallation(installation))
        return false;
    // Gone with its swap (a swap removes its private folders when it ends):
    // nothing, and so no installation, is at that name any more.
    struct stat st {};
    if (lstat((installation + "/" + folder).c_str(), &st) != 0)
        return errno == ENOENT;
    std::vector<std::string> lines;
    std::string unreadable;
    if (JournalLines(installation + "/" + StagedSwap::kJournalName, lines, unreadable) != JournalState::Read)
        return false;
    const std::string named = std::string(word) + " " + folder;
    for (const std::string& line : lines)
        if (line == named)
            return true;
    return false;
}

}  // namespace

struct StagedSwap::Group {
    std::string top;
    std::vector<std::string> folders;
    std::vector<Step> steps;
};

StagedSwap::StagedSwap(const SwapLock& lock) : m_lock(lock), m_dest(lock.Folder()) {}

StagedSwap::~StagedSwap() {
    if (m_journal >= 0)
        close(m_journal);
    RemovePath(m_staging);
    RemovePath(m_backup);
    RemovePath(m_next);
}

void StagedSwap::SetStepHookForTests(std::function<void(size_t)> hook) { StepHook() = std::move(hook); }

void StagedSwap::Point() {
    if (StepHook())
        StepHook()(m_point);
    ++m_point;
}

std::string StagedSwap::ProgramInInstallation(const std::string& path) {
    const size_t name = path.rfind('/');
    if (name == std::string::npos || name < 4 || path.compare(name - 4, 4, "/bin") != 0)
        return path;
    const size_t privateEnd = name - 4;
    const size_t privateStart = privateEnd == 0 ? std::string::npos : path.rfind('/', privateEnd - 1);
    if (privateStart == std::string::npos)
        return path;
    const std::string installation = path.substr(0, privateStart);
    const std::string folder = path.substr(privateStart + 1, privateEnd - privateStart - 1);
    for (const auto& [stem, word] : {std::pair{kNextStem, "next"}, std::pair{kBackupStem, "backup"}})
        if (OwnFolderName(folder, stem) && IsSwapFolderOf(installation, folder, word))
            return installation + "/bin" + path.substr(name);
    return path;
}

StagedSwap::Recovery StagedSwap::Recover(const SwapLock& lock, std::string* why) {
    const std::string& dest = lock.Folder();
    const std::string journalPath = dest + "/" + kJournalName;
    std::vector<std::string> lines;
    std::string unreadable;
    const JournalState state = JournalLines(journalPath, lines, unreadable);
    if (state == JournalState::Unreadable) {
        // The private folders may hold the old program folder of a swap that
        // never committed: without its journal nobody can tell, so they stay.
        if (why)
            *why = "the swap journal " + unreadable + "; nothing is undone and its private folders are kept";
        return Recovery::Failed;
    }
    Recovery result = Recovery::Clean;
    if (state == JournalState::Read) {
        std::string staging, backup, next;
        bool committed = false;
        struct Undo {
            char kind;
            bool hadOld;
            ino_t inode;
            std::string rel;
        };
        std::vector<Undo> steps;
        std::vector<std::string> folders;
        for (const std::string& line : lines) {
            const size_t blank = line.find(' ');
            const std::string word = line.substr(0, blank);
            const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            if (word == "staging" && OwnFolderName(rest, kStagingStem))
                staging = dest + "/" + rest;
            else if (word == "backup" && OwnFolderName(rest, kBackupStem))
                backup = dest + "/" + rest;
            else if (word == "next" && OwnFolderName(rest, kNextStem))
                next = dest + "/" + rest;
            else if (word == "mkdir" && SafeRel(rest))
                folders.push_back(rest);
            else if ((word == "file" || word == "tree" || word == "drop") && rest.size() > 2 && SafeRel(rest.substr(2)))
                steps.push_back({word[0], rest[0] == '1', 0, rest.substr(2)});
            else if (word == "swap" && rest.size() > 2) {
                // "swap <had old> <inode of the new folder> <top-level folder>"
                std::istringstream fields(rest);
                int hadOld = 0;
                unsigned long long inode = 0;
                std::string top;
                if (fields >> hadOld >> inode >> top && SafeRel(top) && top.find('/') == std::string::npos)
                    steps.push_back({'s', hadOld == 1, static_cast<ino_t>(inode), top});
            } else if (word == "committed")
                committed = true;
        }
        if (!committed) {
            bool ok = true;
            for (auto it = steps.rbegin(); it != steps.rend(); ++it)
                ok &= it->kind == 's' ? UndoSwap(dest, next, backup, it->hadOld, it->inode, it->rel)
                                      : UndoStep(dest, staging, backup, it->kind, it->hadOld, it->rel);
            if (!ok) {
                if (why)
                    *why = "cannot put every old file of " + dest + " back";
                return Recovery::Failed;
            }
            for (auto it = folders.rbegin(); it != folders.rend(); ++it)
                rmdir((dest + "/" + *it).c_str());
        }
        result = committed ? Recovery::Finished : Recovery::RolledBack;
        unlink(journalPath.c_str());
    }
    // Private folders without a journal belong to no swap any more: their owner
    // held the lock that the caller holds now, so it has ended. A folder with
    // our install marker is an installation of its own, whatever its name.
    if (DIR* dir = opendir(dest.c_str())) {
        std::vector<std::string> left;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if ((OwnFolderName(name, kStagingStem) || OwnFolderName(name, kBackupStem) ||
                 OwnFolderName(name, kNextStem)) &&
                !HasInstallMarker(dest + "/" + name))
                left.push_back(name);
        }
        closedir(dir);
        for (const std::string& name : left)
            RemovePath(dest + "/" + name);
    }
    return result;
}

bool StagedSwap::Prepare(std::string& why) {
    if (Recover(m_lock, &why) == Recovery::Failed)
        return false;
    return MakePrivateFolder(m_dest, kStagingStem, m_staging, why) &&
           MakePrivateFolder(m_dest, kBackupStem, m_backup, why) && MakePrivateFolder(m_dest, kNextStem, m_next, why);
}

bool StagedSwap::Journal(const std::string& line, std::string& why) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // A short write is no error by itself: the next write tells why (a full disk).
        const ssize_t n = write(m_journal, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            why = Errno("cannot write the journal of", m_dest);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(m_journal) != 0) {
        why = Errno("cannot write the journal of", m_dest);
        return false;
    }
    Point();
    return true;
}

bool StagedSwap::EnsureFolders(const std::string& root, const std::string& relFolder, bool journal, std::string& why) {
    std::string rel;
    size_t start = 0;
    while (start < relFolder.size()) {
        size_t end = relFolder.find('/', start);
        if (end == std::string::npos)
            end = relFolder.size();
        rel += (rel.empty() ? "" : "/") + relFolder.substr(start, end - start);
        start = end + 1;
        const std::string path = root + "/" + rel;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            // A link in the destination could lead the files anywhere.
            if (!S_ISDIR(st.st_mode)) {
                why = path + " is a link or not a folder";
                return false;
            }
            continue;
        }
        if (journal && !Journal("mkdir " + rel, why))
            return false;
        if (mkdir(path.c_str(), 0755) != 0) {
            why = Errno("cannot make folder", path);
            return false;
        }
        if (journal) {
            m_createdFolders.push_back(rel);
            Point();
        }
    }
    return true;
}

bool StagedSwap::StagedFile(const std::string& rel, std::string& path, std::string& why) {
    if (!EnsureFolders(m_staging, ParentOf(rel), false, why))
        return false;
    path = m_staging + "/" + rel;
    struct stat st {};
    // A folder entry of the same name came first: the archive contradicts itself.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "entry " + rel + " is both a folder and a file";
        return false;
    }
    return true;
}

void StagedSwap::AddFolder(const std::string& rel) { m_folders.push_back(rel); }
void StagedSwap::AddFile(const std::string& rel) { m_plan.push_back({Kind::File, false, rel}); }
void StagedSwap::AddTree(const std::string& rel) { m_plan.push_back({Kind::Tree, false, rel}); }
void StagedSwap::AddRemoval(const std::string& rel) { m_plan.push_back({Kind::Drop, false, rel}); }

mode_t StagedSwap::ExistingMode(const std::string& rel) const {
    struct stat st {};
    if (lstat((m_dest + "/" + rel).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0644;
}

bool StagedSwap::Do(const Step& planned, std::string& why) {
    const std::string target = m_dest + "/" + planned.rel;
    const std::string kept = m_backup + "/" + planned.rel;
    struct stat st {};
    Step step = planned;
    step.hadOld = lstat(target.c_str(), &st) == 0;
    if (step.kind == Kind::Drop && !step.hadOld)
        return true;
    if (step.hadOld && (step.kind == Kind::Tree) != S_ISDIR(st.st_mode) && step.kind != Kind::Drop) {
        why = target + (step.kind == Kind::Tree ? " is no folder" : " is a folder");
        return false;
    }
    const std::string staged = m_staging + "/" + step.rel;
    if (step.kind != Kind::Drop && !SyncPath(staged, step.kind == Kind::Tree, why))
        return false;
    const char* word = step.kind == Kind::File ? "file " : step.kind == Kind::Tree ? "tree " : "drop ";
    if (!Journal(word + std::string(step.hadOld ? "1 " : "0 ") + step.rel, why))
        return false;
    m_done.push_back(step);
    if (step.hadOld) {
        // A hard link keeps the old file reachable while the new one is renamed
        // over the name, so the name never goes missing; folders, and files where
        // links are not allowed, are moved aside instead.
        const bool linked = step.kind == Kind::File && link(target.c_str(), kept.c_str()) == 0;
        if (!linked && rename(target.c_str(), kept.c_str()) != 0) {
            why = Errno("cannot keep a backup of", target);
            return false;
        }
        Point();
    }
    if (step.kind != Kind::Drop) {
        if (rename(staged.c_str(), target.c_str()) != 0) {
            why = Errno("cannot move into place", target);
            return false;
        }
        Point();
    }
    return true;
}

bool StagedSwap::BuildNext(const Group& group, std::string& why) {
    const std::string current = m_dest + "/" + group.top;
    const std::string built = m_next + "/" + group.top;
    struct stat st {};
    const bool hadOld = lstat(current.c_str(), &st) == 0;
    // A link in the destination could lead the files anywhere.
    if (hadOld && !S_ISDIR(st.st_mode)) {
        why = current + " is a link or not a folder";
        return false;
    }
    std::set<std::string> replaced;
    for (const Step& step : group.steps) {
        struct stat old {};
        if (step.kind != Kind::Drop && lstat((m_dest + "/" + step.rel).c_str(), &old) == 0 &&
            (step.kind == Kind::Tree) != S_ISDIR(old.st_mode)) {
            why = m_dest + "/" + step.rel + (step.kind == Kind::Tree ? " is no folder" : " is a folder");
            return false;
        }
        replaced.insert(step.rel);
    }
    if (mkdir(built.c_str(), 0700) != 0) {
        why = Errno("cannot make folder", built);
        return false;
    }
    if (hadOld && !LinkTree(current, built, group.top, replaced, why))
        return false;
    for (const std::string& folder : group.folders)
        if (!EnsureFolders(m_next, folder, false, why))
            return false;
    std::vector<std::string> trees;
    for (const Step& step : group.steps) {
        if (step.kind == Kind::Drop)
            continue;
        bool inTree = false;
        for (const std::string& tree : trees)
            inTree |= step.rel.rfind(tree + "/", 0) == 0;
        if (inTree)
            continue;  // moved with its folder
        const std::string staged = m_staging + "/" + step.rel;
        if (!EnsureFolders(m_next, ParentOf(step.rel), false, why) ||
            !SyncPath(staged, step.kind == Kind::Tree, why))
            return false;
        if (rename(staged.c_str(), (m_next + "/" + step.rel).c_str()) != 0) {
            why = Errno("cannot move into place", m_dest + "/" + step.rel);
            return false;
        }
        if (step.kind == Kind::Tree)
            trees.push_back(step.rel);
    }
    if (chmod(built.c_str(), hadOld ? st.st_mode & 07777 : 0755) != 0) {
        why = Errno("cannot set the mode of", built);
        return false;
    }
    // The new files were synced where they were written; their folders now.
    if (!SyncPath(built, true, why))
        return false;
    Point();
    return true;
}

bool StagedSwap::Exchange(const std::string& top, std::string& why) {
    const std::string target = m_dest + "/" + top;
    const std::string built = m_next + "/" + top;
    const ino_t inode = InodeOf(built);
    const bool hadOld = Exists(target);
    if (!Journal("swap " + std::string(hadOld ? "1 " : "0 ") + std::to_string(inode) + " " + top, why))
        return false;
    m_done.push_back({Kind::Swap, hadOld, top, inode});
    if (!hadOld || !ExchangePaths(built, target)) {
        if (hadOld && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            why = Errno("cannot exchange", target);
            return false;
        }
        // A file system that cannot exchange: the old folder is moved aside first.
        if (hadOld) {
            if (rename(target.c_str(), (m_backup + "/" + top).c_str()) != 0) {
                why = Errno("cannot keep a backup of", target);
                return false;
            }
            Point();
        }
        if (rename(built.c_str(), target.c_str()) != 0) {
            why = Errno("cannot move into place", target);
            return false;
        }
    }
    Point();
    return true;
}

bool StagedSwap::SyncPlaced(std::string& why) {
    for (const std::string* folder : {&m_dest, &m_next, &m_backup})
        if (!SyncPath(*folder, false, why))
            return false;
    return true;
}

bool StagedSwap::Commit(std::string& why) {
    const std::string journalPath = m_dest + "/" + kJournalName;
    // Opened as the recovery reads it: never waiting on a FIFO at its name.
    Util::WholeFile::OpenResult opened = Util::WholeFile::OpenResult::CannotOpen;
    m_journal = Util::WholeFile::OpenForWriting(journalPath, O_CREAT | O_TRUNC | O_APPEND, 0600, &opened).release();
    if (m_journal < 0) {
        why = opened == Util::WholeFile::OpenResult::NotAFile ? journalPath + " is not a regular file"
                                                              : Errno("cannot write", journalPath);
        return false;
    }
    m_point = 0;
    const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    bool ok = Journal("staging " + name(m_staging), why) && Journal("backup " + name(m_backup), why) &&
              Journal("next " + name(m_next), why);

    // Top-level entries one by one; everything below a top-level folder goes
    // with its folder's exchange.
    std::vector<std::string> topFolders;
    std::vector<Step> topSteps;
    std::vector<Group> groups;
    const auto groupOf = [&groups](const std::string& top) -> Group& {
        for (Group& group : groups)
            if (group.top == top)
                return group;
        groups.push_back({top, {}, {}});
        return groups.back();
    };
    for (const std::string& folder : m_folders) {
        if (!SafeRel(folder))
            continue;
        if (folder.find('/') == std::string::npos)
            topFolders.push_back(folder);
        else
            groupOf(TopOf(folder)).folders.push_back(folder);
    }
    // The last entry of a name is what the staging folder holds; swap each name once.
    std::set<std::string> planned;
    for (const Step& step : m_plan) {
        if (!SafeRel(step.rel)) {
            why = "bad entry name";
            ok = false;
            break;
        }
        if (!planned.insert(step.rel).second)
            continue;
        if (step.rel.find('/') == std::string::npos)
            topSteps.push_back(step);
        else
            groupOf(TopOf(step.rel)).steps.push_back(step);
    }
    for (const std::string& folder : topFolders) {
        bool built = false;
        for (const Group& group : groups)
            built |= group.top == folder;
        if (ok && !built)
            ok = EnsureFolders(m_dest, folder, true, why);
    }
    for (size_t i = 0; ok && i < topSteps.size(); ++i)
        ok = Do(topSteps[i], why);
    for (size_t i = 0; ok && i < groups.size(); ++i)
        ok = BuildNext(groups[i], why) && Exchange(groups[i].top, why);
    if (ok)
        ok = SyncPlaced(why) && Journal("committed", why);
    // A rollback that could not put everything back keeps the journal, so the
    // next run tries again.
    const bool restored = ok || Rollback();
    close(m_journal);
    m_journal = -1;
    if (ok) {
        for (std::string* folder : {&m_next, &m_backup, &m_staging}) {
            RemovePath(*folder);
            folder->clear();
            Point();
        }
    }
    if (restored)
        unlink(journalPath.c_str());
    return ok;
}

bool StagedSwap::Rollback() {
    bool ok = true;
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
        if (it->kind == Kind::Swap) {
            ok &= UndoSwap(m_dest, m_next, m_backup, it->hadOld, it->inode, it->rel);
            continue;
        }
        const char kind = it->kind == Kind::File ? 'f' : it->kind == Kind::Tree ? 't' : 'd';
        ok &= UndoStep(m_dest, m_staging, m_backup, kind, it->hadOld, it->rel);
    }
    m_done.clear();
    for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it)
        rmdir((m_dest + "/" + *it).c_str());
    m_createdFolders.clear();
    if (!ok) {
        // The private folders hold what could not be put back; they stay for Recover.
        m_backup.clear();
        m_staging.clear();
        m_next.clear();
    }
    return ok;
}

}  // namespace setup
