// The staging-and-swap helper under its lock: a swap killed at any point leaves
// the program folder whole (old or new, never a mix) and the next recovery
// restores one version; a journal left half written or naming foreign paths is
// read safely; a swap whose owner runs is left alone; a full disk is named as
// such; only a swap's own private folder names a program of its installation.
#include "setup/InstalledFiles.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"

#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using setup::StagedSwap;
using setup::SwapLock;

namespace {

// Set by a test that plays a file system which cannot exchange two folders:
// renameat2 with RENAME_EXCHANGE then fails as it does there.
bool g_exchangeRefused = false;

}  // namespace

// Every renameat2 of this program, the swap's included, comes here first.
extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    if (g_exchangeRefused && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
}

namespace {

using Files = std::map<std::string, std::string>;

fs::path Home() { return fs::path(std::getenv("HOME")); }

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// Every file and folder below root ("name/" for a folder) with its content.
Files Snapshot(const fs::path& root) {
    Files files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            files[rel + "/"] = "";
            continue;
        }
        if (!entry.is_regular_file()) {  // a FIFO or socket of a test: named, never opened
            files[rel] = "(special)";
            continue;
        }
        std::ostringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        files[rel] = text.str();
    }
    return files;
}

unsigned long long InodeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::unique_ptr<SwapLock> Lock(const fs::path& dest) {
    std::unique_ptr<SwapLock> lock;
    std::string why;
    EXPECT_EQ(SwapLock::Acquire(dest.string(), 5000, lock, &why), SwapLock::Result::Acquired) << why;
    return lock;
}

// The old installation: a program folder with a user's file, a table folder
// and a library the new version drops, and the uninstaller beside it.
void WriteOld(const fs::path& dest) {
    fs::remove_all(dest);
    Write(dest / "bin" / "TVR", "old TVR");
    Write(dest / "bin" / "lib.so", "old lib");
    Write(dest / "bin" / "gone.so", "old gone");
    Write(dest / "bin" / "skin" / "a.ui", "old skin");
    Write(dest / "bin" / "skin" / "stale.ui", "old only");
    Write(dest / "bin" / "user.cfg", "the user's");
    Write(dest / "Uninstall", "old uninstaller");
    Write(dest / "settings.ini", "the user's");
}

const Files kNewBin = {{"TVR", "new bin/TVR"},         {"lib.so", "new bin/lib.so"},
                       {"new.so", "new bin/new.so"},   {"data/", ""},
                       {"skin/", ""},                  {"skin/a.ui", "new bin/skin/a.ui"},
                       {"skin/b.ui", "new bin/skin/b.ui"}, {"user.cfg", "the user's"}};

// Stages the new version and commits; with killAt >= 0 the process is killed
// at that point of the commit. True when the commit succeeded.
bool SwapInNewVersion(const fs::path& dest, long killAt) {
    const auto lock = Lock(dest);
    StagedSwap swap(*lock);
    std::string why;
    if (!swap.Prepare(why))
        return false;
    for (const char* rel : {"bin/TVR", "bin/lib.so", "bin/new.so", "bin/skin/a.ui", "bin/skin/b.ui", "Uninstall",
                            "extra/readme.txt"}) {
        std::string path;
        if (!swap.StagedFile(rel, path, why))
            return false;
        Write(path, std::string("new ") + rel);
    }
    swap.AddFolder("bin");
    swap.AddFolder("bin/data");
    swap.AddFolder("logs");
    swap.AddFile("bin/TVR");
    swap.AddFile("bin/lib.so");
    swap.AddFile("bin/new.so");
    swap.AddTree("bin/skin");
    swap.AddRemoval("bin/gone.so");
    swap.AddFile("Uninstall");
    swap.AddFile("extra/readme.txt");
    StagedSwap::SetStepHookForTests([killAt](size_t point) {
        if (static_cast<long>(point) == killAt)
            raise(SIGKILL);
    });
    return swap.Commit(why);
}

// Runs swap in a child process that it kills at its point; true when it was
// killed there, false when it ran to its end (past the last point) and
// succeeded.
bool KilledInChild(const std::function<bool()>& swap) {
    const pid_t child = fork();
    if (child == 0)
        _exit(swap() ? 0 : 1);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return false;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return true;
}

bool JournalSaysCommitted(const fs::path& dest) {
    std::ifstream journal(dest / StagedSwap::kJournalName);
    std::ostringstream text;
    text << journal.rdbuf();
    return text.str().find("committed\n") != std::string::npos;
}

void KillLoop(bool exchange) {
    const fs::path dest = Home() / "swapped";
    WriteOld(dest);
    const Files before = Snapshot(dest);
    const Files oldBin = Snapshot(dest / "bin");
    Files after = before;
    for (auto it = after.begin(); it != after.end();)
        it = it->first.rfind("bin", 0) == 0 ? after.erase(it) : std::next(it);
    for (const auto& [rel, text] : kNewBin)
        after["bin/" + rel] = text;
    after["bin/"] = "";
    after["Uninstall"] = "new Uninstall";
    after["extra/"] = "";
    after["extra/readme.txt"] = "new extra/readme.txt";
    after["logs/"] = "";

    long point = 0;
    bool missingSeen = false;
    for (;; ++point) {
        SCOPED_TRACE("killed at point " + std::to_string(point));
        WriteOld(dest);
        if (!KilledInChild([&] { return SwapInNewVersion(dest, point); }))
            break;  // past the last point: the swap went through whole
        const Files bin = Snapshot(dest / "bin");
        const bool missing = !exchange && !fs::exists(dest / "bin");
        EXPECT_TRUE(bin == oldBin || bin == kNewBin || missing) << "a mixed program folder";
        missingSeen = missingSeen || missing;

        const bool committed = JournalSaysCommitted(dest);
        std::string why;
        const auto lock = Lock(dest);
        const StagedSwap::Recovery recovery = StagedSwap::Recover(*lock, &why);
        ASSERT_NE(recovery, StagedSwap::Recovery::Failed) << why;
        Files now = Snapshot(dest);
        now.erase(SwapLock::kFileName);
        EXPECT_EQ(now, committed ? after : before);
        if (committed)
            EXPECT_EQ(recovery, StagedSwap::Recovery::Finished);
    }
    EXPECT_GT(point, 10);  // every kind of step was reached
    EXPECT_EQ(missingSeen, !exchange) << "the two renames of the fallback were both reached";
    Files now = Snapshot(dest);
    EXPECT_EQ(now, after);  // the lock file goes with its holder
    // The user's file came over as the same file, not a copy.
    WriteOld(dest);
    const unsigned long long user = InodeOf(dest / "bin" / "user.cfg");
    ASSERT_TRUE(SwapInNewVersion(dest, -1));
    EXPECT_EQ(InodeOf(dest / "bin" / "user.cfg"), user);
}

// Killed at every point in turn, from the first journal line to the last
// clean-up step: between a journal line and its backup, between a backup and
// its move, after a folder's journal line before the folder exists, after the
// program folder's exchange. Whatever the point, the program folder is the old
// one or the new one as a whole, and the recovery then leaves exactly one
// version: the old before the journal said committed, the new after. On a file
// system that cannot exchange two folders the old program folder is moved
// aside before the new one comes in: between the two it is missing, never
// mixed, and the recovery makes it whole the same way.
TEST(StagedSwap, AKillAtAnyPointLeavesOneVersionAndTheRecoveryMakesItWhole) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "folders exchanged" : "a file system that cannot exchange");
        g_exchangeRefused = !exchange;
        KillLoop(exchange);
        g_exchangeRefused = false;
        if (::testing::Test::HasFatalFailure())
            return;
    }
}


// A top-level folder replaced whole (not below a program folder that is
// exchanged) goes aside into the backup and the new one is moved in. Killed at
// each point the recovery puts the old folder back whole, or keeps the new one
// once committed; a commit that fails after the move puts it back itself.
TEST(StagedSwap, ATopLevelFolderReplacedWholeComesBackWhole) {
    const fs::path dest = Home() / "top-tree";
    const auto writeOld = [&](bool uninstallerIsAFolder) {
        fs::remove_all(dest);
        Write(dest / "extra" / "a.txt", "old a");
        Write(dest / "extra" / "old.txt", "old only");
        if (uninstallerIsAFolder)
            fs::create_directories(dest / "Uninstall");
        else
            Write(dest / "Uninstall", "old Uninstall");
    };
    // Stages the new extra/ (and the uninstaller when withUninstaller) and commits.
    const auto swapIn = [&](long killAt, bool withUninstaller) {
        const auto lock = Lock(dest);
        StagedSwap swap(*lock);
        std::string why, path;
        if (!swap.Prepare(why))
            return false;
        for (const char* rel : {"extra/a.txt", "extra/b.txt", "Uninstall"}) {
            if (!swap.StagedFile(rel, path, why))
                return false;
            Write(path, std::string("new ") + rel);
        }
        swap.AddTree("extra");
        if (withUninstaller)
            swap.AddFile("Uninstall");
        StagedSwap::SetStepHookForTests([killAt](size_t point) {
            if (static_cast<long>(point) == killAt)
                raise(SIGKILL);
        });
        return swap.Commit(why);
    };
    writeOld(false);
    const Files before = Snapshot(dest);
    const Files after = {{"extra/", ""}, {"extra/a.txt", "new extra/a.txt"}, {"extra/b.txt", "new extra/b.txt"},
                         {"Uninstall", "old Uninstall"}};
    long point = 0;
    for (;; ++point) {
        SCOPED_TRACE("killed at point " + std::to_string(point));
        writeOld(false);
        if (!KilledInChild([&] { return swapIn(point, false); }))
            break;
        const bool committed = JournalSaysCommitted(dest);
        std::string why;
        const auto lock = Lock(dest);
        ASSERT_NE(StagedSwap::Recover(*lock, &why), StagedSwap::Recovery::Failed) << why;
        Files now = Snapshot(dest);
        now.erase(SwapLock::kFileName);
        EXPECT_EQ(now, committed ? after : before);
    }
    EXPECT_GE(point, 3);  // the backup, the move and the clean-up were reached
    EXPECT_EQ(Snapshot(dest), after);

    // The uninstaller's place holds a folder: the commit fails after extra/ was
    // moved in, and puts the old extra/ back.
    writeOld(true);
    const Files withFolder = Snapshot(dest);
    EXPECT_FALSE(swapIn(-1, true));
    EXPECT_EQ(Snapshot(dest), withFolder);
}

// Journals as a kill or a hostile hand leaves them: cut in the middle of a
// line, naming folders outside the installation, committed. Nothing outside the
// installation is touched, and the old or the finished version results.
TEST(StagedSwap, HalfWrittenAndHostileJournalsAreReadSafely) {
    const fs::path dest = Home() / "journals";
    const fs::path outside = Home() / "outside";
    const struct {
        const char* what;
        std::function<void()> prepare;  // dest holds the old version first
        std::string journal;
        Files expected;  // of dest/bin
        StagedSwap::Recovery recovery;
    } cases[] = {
        {"a line cut short by the kill",
         [&] {
             Write(dest / ".tvr-backup-Ab12Cd" / "Uninstall", "old Uninstall");
             Write(dest / "Uninstall", "new Uninstall");
         },
         "staging .tvr-staging-Ef34Gh\nbackup .tvr-backup-Ab12Cd\nfile 1 Uninstall\nswap 1 12",
         {{"TVR", "old TVR"}}, StagedSwap::Recovery::RolledBack},
        {"foreign folders and parent names",
         [&] { Write(outside / "bin" / "TVR", "someone else's"); },
         "staging ../outside\nbackup /etc\nnext .tvr-next-../../outside\nfile 1 ../outside/bin/TVR\n"
         "tree 1 bin/../../outside\nswap 1 1 ../outside\nmkdir ../outside\n",
         {{"TVR", "old TVR"}}, StagedSwap::Recovery::RolledBack},
        {"the exchange done, the file system then unable to exchange back: found in the backup",
         [&] {
             fs::rename(dest / "bin", dest / ".tvr-backup-Ab12Cd" / "bin");
             Write(dest / "bin" / "TVR", "new TVR");
         },
         "", {{"TVR", "old TVR"}}, StagedSwap::Recovery::RolledBack},
        {"committed", [&] { Write(dest / "bin" / "TVR", "new TVR"); },
         "staging .tvr-staging-Ef34Gh\nbackup .tvr-backup-Ab12Cd\ncommitted\n", {{"TVR", "new TVR"}},
         StagedSwap::Recovery::Finished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest);
        fs::remove_all(outside);
        Write(dest / "bin" / "TVR", "old TVR");
        Write(dest / "Uninstall", "old Uninstall");
        fs::create_directories(dest / ".tvr-backup-Ab12Cd");
        Write(dest / ".tvr-staging-Ef34Gh" / "x", "staged");
        Write(outside / "keep.txt", "keep");
        c.prepare();
        std::string journal = c.journal;
        if (journal.empty())  // the new folder's inode is known only now
            journal = "staging .tvr-staging-Ef34Gh\nbackup .tvr-backup-Ab12Cd\nswap 1 " +
                      std::to_string(InodeOf(dest / "bin")) + " bin\n";
        Write(dest / StagedSwap::kJournalName, journal);
        const Files foreign = Snapshot(outside);
        const auto lock = Lock(dest);
        std::string why;
        EXPECT_EQ(StagedSwap::Recover(*lock, &why), c.recovery) << why;
        EXPECT_EQ(Snapshot(dest / "bin"), c.expected);
        EXPECT_EQ(Snapshot(outside), foreign);
        for (const auto& entry : fs::directory_iterator(dest)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "bin" || name == "Uninstall" || name == SwapLock::kFileName) << name;
        }
        if (c.recovery == StagedSwap::Recovery::RolledBack)
            EXPECT_EQ(Snapshot(dest)["Uninstall"], "old Uninstall");
    }
}

// A swap in progress holds the installation's lock: nobody else gets it, so
// nobody recovers (undoes) that swap; once its owner is killed the lock is free
// and the next holder rolls the swap back. A holder that lets go removes the
// lock file.
TEST(StagedSwap, ASwapWhoseOwnerRunsIsLeftAlone) {
    const fs::path dest = Home() / "owned";
    WriteOld(dest);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stops in the middle of the swap, after the program folder's exchange.
        const auto lock = Lock(dest);
        StagedSwap swap(*lock);
        std::string why, path;
        if (!swap.Prepare(why) || !swap.StagedFile("bin/TVR", path, why))
            _exit(1);
        Write(path, "new TVR");
        swap.AddFile("bin/TVR");
        StagedSwap::SetStepHookForTests([&](size_t) {
            if (Snapshot(dest / "bin")["TVR"] == "new TVR") {
                (void)!write(pipes[1], "x", 1);
                pause();
            }
        });
        swap.Commit(why);
        _exit(2);
    }
    char byte = 0;
    ASSERT_EQ(read(pipes[0], &byte, 1), 1);
    std::unique_ptr<SwapLock> lock;
    std::string why;
    EXPECT_EQ(SwapLock::Acquire(dest.string(), 200, lock, &why), SwapLock::Result::Busy);
    EXPECT_NE(why.find("another set-up program"), std::string::npos) << why;
    EXPECT_TRUE(fs::exists(dest / StagedSwap::kJournalName));
    EXPECT_EQ(Snapshot(dest / "bin")["TVR"], "new TVR");

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(SwapLock::Acquire(dest.string(), 5000, lock, &why), SwapLock::Result::Acquired) << why;
    EXPECT_EQ(StagedSwap::Recover(*lock, &why), StagedSwap::Recovery::RolledBack);
    EXPECT_EQ(Snapshot(dest / "bin")["TVR"], "old TVR");
    EXPECT_TRUE(fs::exists(dest / SwapLock::kFileName));
    lock.reset();
    EXPECT_FALSE(fs::exists(dest / SwapLock::kFileName));
    close(pipes[0]);
    close(pipes[1]);
}

// A full disk in the middle of the journal: the write comes back short, and
// the reason is the disk's, not that of an earlier call that failed (here the
// look for an entry that is new). The old version stays.
TEST(StagedSwap, AFullDiskIsTheReasonGiven) {
    const fs::path small = Home() / "small";
    fs::create_directories(small);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipes[0]);
        const auto answer = [&](const std::string& text, int code) {
            (void)!write(pipes[1], text.data(), text.size());
            _exit(code);
        };
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
            answer("no private file system", 3);
        const fs::path dest = small / "inst";
        // Long top-level names: the journal outgrows its first page.
        std::vector<std::string> names;
        for (int i = 0; i < 24; ++i)
            names.push_back(std::string(200, static_cast<char>('a' + i)));
        for (size_t i = 1; i < names.size(); ++i)
            Write(dest / names[i], "old");
        const auto lock = Lock(dest);
        StagedSwap swap(*lock);
        std::string why;
        if (!swap.Prepare(why))
            answer(why, 4);
        for (const std::string& name : names) {
            std::string path;
            if (!swap.StagedFile(name, path, why))
                answer(why, 4);
            Write(path, "new");
            swap.AddFile(name);  // the first one is new: its look-up fails with ENOENT
        }
        // The disk full but one page, which the journal's first lines take.
        {
            const int fd = open((small / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string page(4096, 'f');
            off_t size = 0;
            while (write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size()))
                size += 4096;
            if (ftruncate(fd, size - 4096) != 0)
                answer("cannot free a page", 4);
            close(fd);
        }
        if (swap.Commit(why))
            answer("committed on a full disk", 1);
        for (size_t i = 1; i < names.size(); ++i)
            if (Snapshot(dest)[names[i]] != "old")
                answer("not rolled back", 5);
        answer(why, 0);
    }
    close(pipes[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipes[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_NE(text.find("journal"), std::string::npos) << text;
}

// A program in a swap's private folder belongs to the installation above
// while that swap's own journal names the folder, and once the swap removed
// the folder at its end (a process that ran on from there); the name alone
// says nothing. An installation of its own named like a private folder
// (".tvr-next-games", which the installer accepts) stays its own, inside a
// folder that is no installation and inside one of ours during its swap and
// after, and that installation's recovery keeps it.
TEST(StagedSwap, OnlyASwapsOwnPrivateFolderNamesAProgramOfItsInstallation) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "folders exchanged" : "no exchange: the old folder is moved aside");
        const fs::path dest = Home() / "swap-names";
        fs::remove_all(dest);
        Write(dest / "bin" / "TVR", "old TVR");
        Write(dest / setup::kInstallMarkerName, "version=1\n");
        const fs::path own = dest / ".tvr-next-games";
        Write(own / "bin" / "TVR", "its own TVR");
        Write(own / setup::kInstallMarkerName, "version=1\n");
        const fs::path plain = Home() / "plain-apps" / ".tvr-next-games";
        Write(plain / "bin" / "TVR", "plain TVR");
        Write(plain / setup::kInstallMarkerName, "version=1\n");
        const std::string inPlace = (dest / "bin" / "TVR").string();
        const auto itself = [](const fs::path& program) {
            return StagedSwap::ProgramInInstallation(program.string()) == program.string();
        };

        std::vector<std::string> seen;  // programs found in the swap's next or backup folder
        bool named = true;              // each named by the installation's bin/
        bool othersAlone = true;
        StagedSwap::SetStepHookForTests([&](size_t) {
            for (const auto& entry : fs::directory_iterator(dest)) {
                const std::string name = entry.path().filename().string();
                const fs::path program = entry.path() / "bin" / "TVR";
                if (name.rfind(".tvr-", 0) != 0 || entry.path() == own || !fs::exists(program))
                    continue;
                if (name.rfind(StagedSwap::kStagingStem, 0) == 0) {
                    othersAlone &= itself(program);  // staged files are never run
                    continue;
                }
                seen.push_back(program.string());
                named &= StagedSwap::ProgramInInstallation(program.string()) == inPlace;
            }
            othersAlone &= itself(own / "bin" / "TVR") && itself(plain / "bin" / "TVR");
        });
        g_exchangeRefused = !exchange;
        {
            const auto lock = Lock(dest);
            StagedSwap swap(*lock);
            std::string why, path;
            ASSERT_TRUE(swap.Prepare(why)) << why;
            ASSERT_TRUE(swap.StagedFile("bin/TVR", path, why)) << why;
            Write(path, "new TVR");
            swap.AddFile("bin/TVR");
            EXPECT_TRUE(swap.Commit(why)) << why;
        }
        g_exchangeRefused = false;
        StagedSwap::SetStepHookForTests(nullptr);
        EXPECT_FALSE(seen.empty()) << "the swap never had a program folder in a private folder";
        EXPECT_TRUE(named) << "a program of the swap's private folder is not the installation's";
        EXPECT_TRUE(othersAlone) << "an installation of its own was taken for a private folder";
        for (const std::string& program : seen) {
            ASSERT_FALSE(fs::exists(fs::path(program).parent_path().parent_path())) << program;
            EXPECT_EQ(StagedSwap::ProgramInInstallation(program), inPlace) << program;
        }
        std::ostringstream ownText;
        ownText << std::ifstream(own / "bin" / "TVR").rdbuf();
        EXPECT_EQ(ownText.str(), "its own TVR") << "the installation's recovery removed an installation";
        EXPECT_TRUE(itself(own / "bin" / "TVR"));
        EXPECT_TRUE(itself(plain / "bin" / "TVR"));
    }
}

// A journal that cannot be read is not taken for no journal: the private
// folders may hold the old program folder of a swap that never committed, so
// they stay, nothing is undone, and the recovery says why. A FIFO, a socket, a
// device or a folder in place of the journal, or a journal over its size cap,
// is such a journal; the recovery reads nothing of it and waits for nothing.
TEST(StagedSwap, AnUnreadableJournalKeepsThePrivateFoldersAndIsNamed) {
    std::vector<std::pair<std::string, std::optional<tvrtest::SpecialKind>>> cases;
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases())
        cases.emplace_back(c.name, c.kind);
    cases.emplace_back("a journal over its size cap", std::nullopt);
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        const fs::path dest = Home() / "special-journal";
        fs::remove_all(dest);
        Write(dest / "bin" / "TVR", "new TVR");
        Write(dest / ".tvr-next-Ab12Cd" / "bin" / "TVR", "old TVR");
        Write(dest / ".tvr-backup-Ef34Gh" / "Uninstall", "old Uninstall");
        Write(dest / ".tvr-staging-Ij56Kl" / "bin" / "TVR", "new TVR");
        const fs::path journal = dest / setup::StagedSwap::kJournalName;
        int socket = -1;
        if (!kind) {
            std::ofstream(journal) << "staging .tvr-staging-Ij56Kl\nbackup .tvr-backup-Ef34Gh\nnext .tvr-next-Ab12Cd\n";
            fs::resize_file(journal, (64u << 20) + 1);  // sparse: no disk space taken
        } else {
            socket = tvrtest::MakeSpecial(journal, *kind);
        }
        const Files before = Snapshot(dest);
        const auto lock = Lock(dest);
        std::string why;
        StagedSwap::Recovery recovery = StagedSwap::Recovery::Clean;
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { recovery = setup::StagedSwap::Recover(*lock, &why); },
                                           kind == tvrtest::SpecialKind::Fifo ? journal : fs::path()))
            << "recovery waited on the journal";
        EXPECT_EQ(recovery, StagedSwap::Recovery::Failed);
        EXPECT_NE(why.find(journal.string()), std::string::npos) << why;
        Files now = Snapshot(dest);
        now.erase(SwapLock::kFileName);
        EXPECT_EQ(now, before);
        if (socket >= 0)
            ::close(socket);
    }
}

}  // namespace
