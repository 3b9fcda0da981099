#include "setup/StagedSwap.h"

#include "NoFollowTree.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>

namespace setup {

namespace {

// A journal lists one line per file of a package: far below this.
constexpr size_t kMaxJournalBytes = 64u << 20;


constexpr const char* kStagingStem = ".tvr-staging-";
constexpr const char* kBackupStem = ".tvr-backup-";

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

// A relative name as the journal may hold it: no "..", no leading "/", no line break.
bool SafeRel(const std::string& rel) {
    if (rel.empty() || rel[0] == '/' || rel.find('\n') != std::string::npos)
        return false;
    std::istringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return false;
    return true;
}

bool OwnFolderName(const std::string& name, const char* stem) {
    return name.rfind(stem, 0) == 0 && name.find('/') == std::string::npos && name.size() > std::strlen(stem);
}

// Undoes one journalled step; true when the old entry is back in place (or
// there was none). Safe to run again on a step already undone.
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

}  // namespace

StagedSwap::StagedSwap(std::string dest) : m_dest(std::move(dest)) {}

StagedSwap::~StagedSwap() {
    if (m_journal >= 0)
        close(m_journal);
    RemovePath(m_staging);
    RemovePath(m_backup);
}

void StagedSwap::SetStepHookForTests(std::function<void(size_t)> hook) { StepHook() = std::move(hook); }

bool StagedSwap::Recover(const std::string& dest, std::string* why) {
    const std::string journalPath = dest + "/" + kJournalName;
    // Read through the non-blocking open: a FIFO in the journal's place is
    // no journal, and never holds the update.
    std::string journal;
    if (Util::WholeFile::Read(journalPath, kMaxJournalBytes, &journal) == Util::WholeFile::ReadResult::Read) {
        std::istringstream in(journal);
        std::string staging, backup, line;
        bool committed = false;
        std::vector<std::string> steps, folders;
        while (std::getline(in, line)) {
            const size_t blank = line.find(' ');
            const std::string word = line.substr(0, blank);
            const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            if (word == "staging" && OwnFolderName(rest, kStagingStem))
                staging = dest + "/" + rest;
            else if (word == "backup" && OwnFolderName(rest, kBackupStem))
                backup = dest + "/" + rest;
            else if (word == "mkdir" && SafeRel(rest))
                folders.push_back(rest);
            else if ((word == "file" || word == "tree" || word == "drop") && rest.size() > 2 && SafeRel(rest.substr(2)))
                steps.push_back(word.substr(0, 1) + rest);
            else if (word == "committed")
                committed = true;
        }
        if (!committed) {
            bool ok = true;
            for (auto it = steps.rbegin(); it != steps.rend(); ++it)
                ok &= UndoStep(dest, staging, backup, (*it)[0], (*it)[1] == '1', it->substr(3));
            if (!ok) {
                if (why)
                    *why = "cannot put every old file of " + dest + " back";
                return false;
            }
            for (auto it = folders.rbegin(); it != folders.rend(); ++it)
                rmdir((dest + "/" + *it).c_str());
        }
        unlink(journalPath.c_str());
    }
    // Staging and backup folders without a journal belong to no swap any more.
    if (DIR* dir = opendir(dest.c_str())) {
        std::vector<std::string> left;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (OwnFolderName(name, kStagingStem) || OwnFolderName(name, kBackupStem))
                left.push_back(name);
        }
        closedir(dir);
        for (const std::string& name : left)
            RemovePath(dest + "/" + name);
    }
    return true;
}

bool StagedSwap::Prepare(std::string& why) {
    if (!Recover(m_dest, &why))
        return false;
    return MakePrivateFolder(m_dest, kStagingStem, m_staging, why) &&
           MakePrivateFolder(m_dest, kBackupStem, m_backup, why);
}

bool StagedSwap::Journal(const std::string& line, std::string& why) {
    const std::string text = line + "\n";
    if (write(m_journal, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || fsync(m_journal) != 0) {
        why = Errno("cannot write the journal of", m_dest);
        return false;
    }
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
        if (journal)
            m_createdFolders.push_back(rel);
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
    if (!SafeRel(planned.rel)) {
        why = "bad entry name";
        return false;
    }
    if (!EnsureFolders(m_dest, ParentOf(planned.rel), true, why))
        return false;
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
    const char* word = step.kind == Kind::File ? "file " : step.kind == Kind::Tree ? "tree " : "drop ";
    if (!Journal(word + std::string(step.hadOld ? "1 " : "0 ") + step.rel, why))
        return false;
    m_done.push_back(step);
    if (step.hadOld) {
        if (!EnsureFolders(m_backup, ParentOf(step.rel), false, why))
            return false;
        // A hard link keeps the old file reachable while the new one is renamed
        // over the name, so the name never goes missing; folders, and files where
        // links are not allowed, are moved aside instead.
        const bool linked = step.kind == Kind::File && link(target.c_str(), kept.c_str()) == 0;
        if (!linked && rename(target.c_str(), kept.c_str()) != 0) {
            why = Errno("cannot keep a backup of", target);
            return false;
        }
    }
    if (step.kind != Kind::Drop && rename((m_staging + "/" + step.rel).c_str(), target.c_str()) != 0) {
        why = Errno("cannot move into place", target);
        return false;
    }
    if (StepHook())
        StepHook()(m_done.size() - 1);
    return true;
}

bool StagedSwap::Commit(std::string& why) {
    const std::string journalPath = m_dest + "/" + kJournalName;
    m_journal = open(journalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_journal < 0) {
        why = Errno("cannot write", journalPath);
        return false;
    }
    const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    bool ok = Journal("staging " + name(m_staging), why) && Journal("backup " + name(m_backup), why);
    for (size_t i = 0; ok && i < m_folders.size(); ++i)
        ok = EnsureFolders(m_dest, m_folders[i], true, why);
    // The last entry of a name is what the staging folder holds; swap each name once.
    std::set<std::string> swapped;
    for (const Step& step : m_plan) {
        if (!ok)
            break;
        if (step.kind == Kind::File && !swapped.insert(step.rel).second)
            continue;
        ok = Do(step, why);
    }
    if (ok)
        ok = Journal("committed", why);
    // A rollback that could not put everything back keeps the journal, so the
    // next run tries again.
    const bool restored = ok || Rollback();
    close(m_journal);
    m_journal = -1;
    if (restored)
        unlink(journalPath.c_str());
    return ok;
}

bool StagedSwap::Rollback() {
    bool ok = true;
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
        const char kind = it->kind == Kind::File ? 'f' : it->kind == Kind::Tree ? 't' : 'd';
        ok &= UndoStep(m_dest, m_staging, m_backup, kind, it->hadOld, it->rel);
    }
    m_done.clear();
    for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it)
        rmdir((m_dest + "/" + *it).c_str());
    m_createdFolders.clear();
    if (!ok) {
        // The backup folder holds what could not be put back; it stays for Recover.
        m_backup.clear();
        m_staging.clear();
    }
    return ok;
}

}  // namespace setup
