// The staging-and-swap helper: a swap killed after any of its steps is rolled
// back by the next run, entry kinds included (a replaced file, an added file, a
// folder replaced whole, a removed file).
#include "setup/StagedSwap.h"

#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path Home() { return fs::path(std::getenv("HOME")); }

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// Every file below root with its content, by relative name.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ostringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        files[fs::relative(entry.path(), root).string()] = text.str();
    }
    return files;
}

// Stages the new version and commits; with killAfter >= 0 the process is
// killed right after that step. True when the commit succeeded.
bool SwapInNewVersion(const fs::path& dest, long killAfter) {
    setup::StagedSwap swap(dest.string());
    std::string why;
    if (!swap.Prepare(why))
        return false;
    for (const char* rel : {"bin/TVR", "bin/lib.so", "bin/new.so", "bin/skin/a.ui", "bin/skin/b.ui"}) {
        std::string path;
        if (!swap.StagedFile(rel, path, why))
            return false;
        Write(path, std::string("new ") + rel);
    }
    swap.AddFile("bin/TVR");
    swap.AddFile("bin/lib.so");
    swap.AddFile("bin/new.so");
    swap.AddTree("bin/skin");
    swap.AddRemoval("bin/gone.so");
    if (killAfter >= 0)
        setup::StagedSwap::SetStepHookForTests([killAfter](size_t step) {
            if (static_cast<long>(step) == killAfter)
                raise(SIGKILL);
        });
    return swap.Commit(why);
}

TEST(StagedSwap, AKilledSwapIsRolledBackByTheNextRun) {
    const fs::path dest = Home() / "swapped";
    for (long step = 0; step < 5; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        fs::remove_all(dest);
        Write(dest / "bin" / "TVR", "old TVR");
        Write(dest / "bin" / "lib.so", "old lib");
        Write(dest / "bin" / "gone.so", "old gone");
        Write(dest / "bin" / "skin" / "a.ui", "old skin");
        Write(dest / "settings.ini", "the user's");
        const auto before = Snapshot(dest);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(SwapInNewVersion(dest, step) ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_NE(Snapshot(dest), before);  // half swapped, journal and folders left

        std::string why;
        ASSERT_TRUE(setup::StagedSwap::Recover(dest.string(), &why)) << why;
        EXPECT_EQ(Snapshot(dest), before);
        EXPECT_FALSE(fs::exists(dest / "bin" / "new.so"));
        for (const auto& entry : fs::directory_iterator(dest))
            EXPECT_EQ(entry.path().filename().string().find(".tvr-"), std::string::npos) << entry.path();
    }
    // The next swap, not killed, goes through whole.
    ASSERT_TRUE(SwapInNewVersion(dest, -1));
    EXPECT_EQ(Snapshot(dest), (std::map<std::string, std::string>{{"bin/TVR", "new bin/TVR"},
                                                                   {"bin/lib.so", "new bin/lib.so"},
                                                                   {"bin/new.so", "new bin/new.so"},
                                                                   {"bin/skin/a.ui", "new bin/skin/a.ui"},
                                                                   {"bin/skin/b.ui", "new bin/skin/b.ui"},
                                                                   {"settings.ini", "the user's"}}));
}

// A journal that says the swap committed is finished, not undone: the new
// files stay and the old copies go.
TEST(StagedSwap, ACommittedSwapIsFinished) {
    const fs::path dest = Home() / "committed";
    fs::remove_all(dest);
    Write(dest / "bin" / "TVR", "new TVR");
    Write(dest / ".tvr-backup-Ab12Cd" / "bin" / "TVR", "old TVR");
    Write(dest / ".tvr-staging-Ef34Gh" / "unused", "x");
    Write(dest / setup::StagedSwap::kJournalName,
          "staging .tvr-staging-Ef34Gh\nbackup .tvr-backup-Ab12Cd\nfile 1 bin/TVR\ncommitted\n");
    ASSERT_TRUE(setup::StagedSwap::Recover(dest.string()));
    EXPECT_EQ(Snapshot(dest), (std::map<std::string, std::string>{{"bin/TVR", "new TVR"}}));
}

// A FIFO, a socket, a device or a folder in place of the journal is no
// journal: recovery reads nothing, waits for nothing and leaves the files.
TEST(StagedSwap, SpecialFilesInPlaceOfTheJournalNeverHoldRecovery) {
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const fs::path dest = Home() / "special-journal";
        fs::remove_all(dest);
        Write(dest / "bin" / "TVR", "TVR");
        const fs::path journal = dest / setup::StagedSwap::kJournalName;
        const int socket = tvrtest::MakeSpecial(journal, c.kind);
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { setup::StagedSwap::Recover(dest.string()); },
                                           c.kind == tvrtest::SpecialKind::Fifo ? journal : fs::path()))
            << "recovery waited on the journal";
        EXPECT_EQ(Snapshot(dest).at("bin/TVR"), "TVR");
        if (socket >= 0)
            ::close(socket);
    }
}

}  // namespace
