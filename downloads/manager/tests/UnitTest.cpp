// The download manager's parts on their own: status mapping, reports, the
// command queue and worker thread, and the safe deletion of task folders.
#include "BittorrentDownload.h"
#include "DownloadCommandQueue.h"
#include "DownloadReporter.h"
#include "TaskFolder.h"
#include "XldlDownload.h"
#include "XldlWrapper.h"
#include "torrent/TorrentSession.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <functional>
#include <optional>

#include "TestHelpers.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST(StatusMapping, SessionStates) {
    using S = libtorrent::TorrentStatus;
    const std::pair<int, ENUM_DOWNLOAD_STATUS> table[] = {
        {S::CheckingFiles, DOWNLOAD_STATUS_CHECKING_FILES}, {S::Downloading, DOWNLOAD_STATUS_DOWNLOADING},
        {S::Finished, DOWNLOAD_STATUS_FINISHED},           {S::CheckingResume, DOWNLOAD_STATUS_CHECKING_RESUME},
        {S::Queued, DOWNLOAD_STATUS_UNKNOWN},              {S::DownloadingMetadata, DOWNLOAD_STATUS_UNKNOWN},
        {5, DOWNLOAD_STATUS_UNKNOWN},                       {-1, DOWNLOAD_STATUS_UNKNOWN},
    };
    for (auto [state, expected] : table)
        EXPECT_EQ(CBittorrentDownload::MapState(state), expected) << state;
}

TEST(StatusMapping, VendorStatuses) {
    struct Row {
        int32_t status;
        ENUM_DOWNLOAD_STATUS expected;
        bool flag;
    } table[] = {
        {0, DOWNLOAD_STATUS_DOWNLOADING, false}, {10, DOWNLOAD_STATUS_UNKNOWN, true},
        {11, DOWNLOAD_STATUS_FINISHED, false},   {12, DOWNLOAD_STATUS_FAILED, false},
        {1, DOWNLOAD_STATUS_UNKNOWN, false},     {13, DOWNLOAD_STATUS_UNKNOWN, false},
    };
    for (const Row& row : table) {
        bool flag = !row.flag;
        EXPECT_EQ(CXldlDownload::MapStatus(row.status, &flag), row.expected) << row.status;
        EXPECT_EQ(flag, row.flag) << row.status;
    }
}

// Every entry point is found under the vendor library's own name: a misspelt
// one stays null and the feature behind it is silently missing.
TEST(XldlWrapper, ResolvesEveryEntryPointByTheVendorsName) {
    CXldlWrapper wrapper;
    ASSERT_TRUE(wrapper.Load(XLDL_ALL_ENTRIES_LIBRARY)) << wrapper.Error();
    for (int e = 0; e < CXldlWrapper::EntryCount; ++e)
        EXPECT_NE(wrapper.EntryPoint(static_cast<CXldlWrapper::Entry>(e)), nullptr) << CXldlWrapper::kEntryNames[e];
}

struct Sink {
    std::vector<int> percents;
    std::vector<ENUM_DOWNLOAD_STATUS> statuses;
    void On(std::string, int64_t, int64_t, double, int percent, bool, ENUM_DOWNLOAD_STATUS status) {
        percents.push_back(percent);
        statuses.push_back(status);
    }
};

TEST(DownloadReporter, OnlyAFinishedReportSaysHundredPercent) {
    DownloadInfoDelegate delegate;
    Sink sink;
    delegate += Util::MakeDelegate(&sink, &Sink::On);
    CDownloadReporter reporter(delegate);
    reporter.Report("a", 10, 10, 0, 100, false, DOWNLOAD_STATUS_CHECKING_FILES);
    reporter.Report("a", 10, 10, 0, 100, false, DOWNLOAD_STATUS_DOWNLOADING);
    reporter.Report("a", 10, 10, 0, 100, false, DOWNLOAD_STATUS_FINISHED);
    reporter.Report("a", 10, 5, 0, 50, false, DOWNLOAD_STATUS_DOWNLOADING);
    reporter.Report("a", 10, 5, 0, 250, false, DOWNLOAD_STATUS_UNKNOWN);
    reporter.Report("a", 10, 5, 0, -3, false, DOWNLOAD_STATUS_UNKNOWN);
    EXPECT_EQ(sink.percents, (std::vector<int>{99, 99, 100, 50, 99, 0}));
}

// Why a task failed is there for a listener of the failed report already, on
// the worker's thread, and goes with the task's next report of another status.
TEST(DownloadReporter, KeepsAFailedTasksErrorUntilItIsReportedOtherwise) {
    DownloadInfoDelegate delegate;
    CDownloadReporter reporter(delegate);
    struct Asker {
        CDownloadReporter* reporter;
        std::vector<int> seen;
        void On(std::string name, int64_t, int64_t, double, int, bool, ENUM_DOWNLOAD_STATUS) {
            seen.push_back(reporter->LastError(name));
        }
    } asker{&reporter, {}};
    delegate += Util::MakeDelegate(&asker, &Asker::On);
    std::thread worker([&] {
        reporter.Report("a", 10, 0, 0, 0, false, DOWNLOAD_STATUS_FAILED, EROFS);
        reporter.Report("b", 10, 0, 0, 0, false, DOWNLOAD_STATUS_FAILED, ENOSPC);
        reporter.Report("c", 0, 0, 0, 0, false, DOWNLOAD_STATUS_FAILED);
    });
    worker.join();
    EXPECT_EQ(asker.seen, (std::vector<int>{EROFS, ENOSPC, 0}));
    EXPECT_EQ(reporter.LastError("a"), EROFS);
    EXPECT_EQ(reporter.LastError("b"), ENOSPC);
    EXPECT_EQ(reporter.LastError("unknown"), 0);
    reporter.Report("a", 10, 5, 0, 50, false, DOWNLOAD_STATUS_DOWNLOADING);
    EXPECT_EQ(reporter.LastError("a"), 0) << "the task was added again and runs";
    EXPECT_EQ(reporter.LastError("b"), ENOSPC);
}

TEST(DownloadCommandQueue, KeepsOrderAcrossThreads) {
    CDownloadCommandQueue queue;
    std::atomic<bool> done{false};
    std::vector<int> seen;
    std::thread taker([&] {
        while (!done || queue.Size() > 0)
            queue.TakeFront([&](const DownloadCommand& c) { seen.push_back(c.op); });
    });
    for (int i = 0; i < 500; ++i)
        queue.Append(dlmgrtest::command(i, "seed"));
    done = true;
    taker.join();
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(queue.TakeFront([](const DownloadCommand&) {}));
}

// Both engines read a command's texts this way; a caller's record may fill a
// field to its end without a NUL, and the text must stop at the field's end.
TEST(DownloadCommandQueue, CommandTextStopsAtTheFieldEnd) {
    DownloadCommand c{};
    EXPECT_EQ(CommandText(c.name), "");
    std::strcpy(c.name, "/seeds/103.torrent");
    EXPECT_EQ(CommandText(c.name), "/seeds/103.torrent");
    std::memset(c.name, 'n', sizeof c.name);
    std::memset(c.path, 'p', sizeof c.path);
    EXPECT_EQ(CommandText(c.name), std::string(sizeof c.name, 'n'));
    EXPECT_EQ(CommandText(c.path), std::string(sizeof c.path, 'p'));
}

TEST(TaskFolders, Normalize) {
    const std::pair<const char*, const char*> table[] = {
        {"/a/b/", "/a/b"},   {"/a/b", "/a/b"},   {"/a/./b//", "/a/b"}, {"/a/c/../b", "/a/b"},
        {"relative/b", ""}, {"", ""},           {"/", "/"},          {"/a/b/..", "/a"},
    };
    for (auto [in, out] : table)
        EXPECT_EQ(CTaskFolders::Normalize(in), out) << in;
}

class TaskFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dlmgrtest::makeTempRoot("dlunit");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string make(const std::string& relative) {
        const std::string p = root + "/" + relative;
        fs::create_directories(p);
        std::ofstream(p + "/data.bin") << "x";
        return p;
    }
    std::string root;
};

TEST_F(TaskFolderTest, RefusesFoldersThatHoldOthers) {
    const std::string home = std::getenv("HOME");
    std::string why;
    for (const std::string& p : {std::string("/"), std::string(""), home, fs::path(home).parent_path().string(),
                                 Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath()),
                                 Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppBinDirectory())}) {
        EXPECT_FALSE(CTaskFolders::IsRemovableFolder(CTaskFolders::Normalize(p), &why)) << p;
    }
    // A game's folder inside them is fine.
    EXPECT_TRUE(CTaskFolders::IsRemovableFolder(CTaskFolders::Normalize(home + "/Games/GID1"), &why)) << why;
    const std::string users = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath());
    EXPECT_TRUE(CTaskFolders::IsRemovableFolder(CTaskFolders::Normalize(users + "TvrDownload/u/GID1"), &why)) << why;

    const std::string real = make("real");
    fs::create_directory_symlink(real, root + "/link");
    EXPECT_FALSE(CTaskFolders::IsRemovableFolder(root + "/link", &why));
    EXPECT_EQ(why, "is a symbolic link");
    EXPECT_FALSE(CTaskFolders::IsRemovableFolder(real + "/data.bin", &why));
}

TEST_F(TaskFolderTest, RemovesOnlyTheKnownTasksOwnFolder) {
    CTaskFolders folders;
    const std::string a = make("TvrDownload/u/GID1");
    const std::string b = make("TvrDownload/u/GID2");
    const std::string outside = make("elsewhere");
    // A link inside the task's folder to a folder outside: the link goes, its target stays.
    fs::create_directory_symlink(outside, a + "/link");
    std::string why;

    EXPECT_FALSE(folders.RemoveTaskFolder("a.torrent", a, &why));
    EXPECT_EQ(why, "unknown task");

    folders.Remember("a.torrent", a + "/");
    folders.Remember("b.torrent", b);
    {
        // A task whose folder holds, or lies in, another task's folder.
        CTaskFolders nested = folders;
        nested.Remember("whole.torrent", root + "/TvrDownload/u");
        EXPECT_FALSE(nested.RemoveTaskFolder("whole.torrent", root + "/TvrDownload/u/", &why));
        EXPECT_EQ(why, "shared with the task a.torrent");
        EXPECT_FALSE(nested.RemoveTaskFolder("a.torrent", a, &why));
        EXPECT_EQ(why, "shared with the task whole.torrent");
    }
    EXPECT_FALSE(folders.RemoveTaskFolder("a.torrent", root + "/TvrDownload/u", &why));
    EXPECT_EQ(why, "the folder is not the one the task was added with");
    EXPECT_TRUE(fs::exists(a + "/data.bin"));

    ASSERT_TRUE(folders.RemoveTaskFolder("a.torrent", root + "/TvrDownload/u/./GID1", &why)) << why;
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(outside + "/data.bin"));
    EXPECT_TRUE(fs::exists(b + "/data.bin"));
    EXPECT_FALSE(folders.Knows("a.torrent"));
    EXPECT_FALSE(folders.RemoveTaskFolder("a.torrent", a, &why)) << "forgotten once deleted";
}

// A known task's folder goes only when it lies inside the download root
// ("TvrDownload") it was added under: any other folder a task was added with
// stays, and so does one whose way to the root was redirected since the add.
TEST_F(TaskFolderTest, RemovesOnlyInsideTheDownloadRootItWasAddedUnder) {
    const std::string elsewhere = make("elsewhere/GID9");
    struct Case {
        const char* name;
        std::string added;                  // the folder the task was added with
        std::function<void()> afterAdd;     // what happens between add and delete
        bool removed;
        const char* why;
    };
    const Case cases[] = {
        {"inside the root", make("one/TvrDownload/u/GID1"), [] {}, true, nullptr},
        {"no root above it", make("Documents"), [] {}, false,
         "the folder is not inside a download root (TvrDownload)"},
        {"the root itself", make("two/TvrDownload"), [] {}, false,
         "the folder is not inside a download root (TvrDownload)"},
        {"a folder named like the root but not below one", make("three/TvrDownloadX/GID1"), [] {}, false,
         "the folder is not inside a download root (TvrDownload)"},
        {"user folder redirected outside after the add", make("four/TvrDownload/u/GID9"),
         [this, elsewhere] {
             fs::remove_all(root + "/four/TvrDownload/u");
             fs::create_directory_symlink(fs::path(elsewhere).parent_path(), root + "/four/TvrDownload/u");
         },
         false, nullptr},
        {"root swapped for a link after the add", make("five/TvrDownload/u/GID9"),
         [this] {
             fs::rename(root + "/five/TvrDownload", root + "/five/old");
             fs::create_directory_symlink(root + "/five/old", root + "/five/TvrDownload");
         },
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTaskFolders folders;
        folders.Remember("game.torrent", c.added);
        c.afterAdd();
        std::string why;
        // The vendor engine asks the same question before it deletes a task's files.
        EXPECT_EQ(folders.MayDeleteFrom("game.torrent", c.added, &why), c.removed) << why;
        EXPECT_EQ(folders.RemoveTaskFolder("game.torrent", c.added, &why), c.removed) << why;
        if (!c.removed && c.why) {
            EXPECT_EQ(why, c.why);
        }
        if (!c.removed && !c.why) {
            EXPECT_EQ(why.rfind("the folder no longer lies inside its download root", 0), 0u) << why;
        }
        EXPECT_EQ(fs::exists(c.added), !c.removed);
    }
    EXPECT_TRUE(fs::exists(elsewhere + "/data.bin"));
}

// A worker whose passes only take a command each: the thread, stop, pause and
// queue machinery both engines share. Its pause is a second (as the vendor
// engine's), or lasts until a wake (as the BitTorrent engine's when it has
// nothing to report).
class CountingWorker : public CDownloadWorker {
public:
    enum Pause { OneSecond, UntilWoken };
    explicit CountingWorker(Pause pause = OneSecond) : m_pause(pause) {}
    ~CountingWorker() override { StopThread(); }
    bool Start() { return StartThread(); }
    bool Stop() { return StopThread(); }
    std::atomic<int> passes{0};
    std::atomic<int> taken{0};

protected:
    void Run() override {
        while (!IsStopping()) {
            m_queue.TakeFront([this](const DownloadCommand&) { ++taken; });
            ++passes;
            if (m_pause == OneSecond)
                SleepPass();
            else
                WaitForWake(std::nullopt);
        }
    }

private:
    const Pause m_pause;
};

TEST(DownloadWorker, OneCommandPerPassUntilStopped) {
    CountingWorker worker;
    EXPECT_FALSE(worker.Stop()) << "nothing to stop";
    for (int i = 0; i < 3; ++i)
        worker.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_ADD, "seed"));
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start()) << "one thread at a time";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (worker.taken < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(worker.taken, 2);
    EXPECT_LE(worker.taken.load(), worker.passes.load());
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.HasThread());
    EXPECT_EQ(worker.QueuedCommands(), 3u - worker.taken);
    ASSERT_TRUE(worker.Start()) << "started again after a stop";
    EXPECT_TRUE(worker.Stop());
}

bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Between passes the worker sleeps without a time limit: only a wake ends it.
TEST(DownloadWorker, SleepsUntilWokenAndLosesNoWake) {
    CountingWorker worker(CountingWorker::UntilWoken);
    // A command appended before the thread starts is not lost.
    worker.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_ADD, "first"));
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(waitUntil([&] { return worker.taken == 1; }));
    // Each append wakes the sleeping worker, however many come.
    for (int i = 2; i <= 20; ++i) {
        worker.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_ADD, "next"));
        ASSERT_TRUE(waitUntil([&] { return worker.taken == i; })) << i;
    }
    // Idle: no pass without a wake.
    const int passes = worker.passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(worker.passes.load(), passes);
    // A wake from another thread (the session's) makes one pass.
    std::thread([&] { worker.Wake(); }).join();
    ASSERT_TRUE(waitUntil([&] { return worker.passes > passes; }));
    // Stop ends a sleep that has no time limit.
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.HasThread());
}

}  // namespace
