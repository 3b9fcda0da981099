// The download task manager against the real development platform server and the
// real HTTP engine: downloads to files and memory, creation codes, ten running and
// the rest queued, pre-emption, pause, resume and delete, broken transfers, uploads,
// and listeners that call back into the manager.
#include "TaskEvents.h"
#include "SpecialFiles.h"
#include "comm/HashHelper.h"
#include "util/Security.h"

#include <json/json.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using dltest::Kind;
using dltest::ServerEnvironment;

// Registered during static initialisation. gtest owns the environment and calls its SetUp before
// the first test and its TearDown after the last.
[[maybe_unused]] auto* const kServer = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// A file that is missing or unreadable reads as an empty string, so the size checks fail instead
// of throwing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string url(const std::string& path)
{
    return ServerEnvironment::url(path);
}

// A transfer that runs for minutes unless it is stopped: 1 KiB every 100 ms.
std::string slowPath(const std::string& name)
{
    // 1048576 bytes in chunks of 1024, one every 100 ms, makes 1024 chunks, or about 102 s, which
    // outlasts every wait in these tests.
    return "/files/drip/1048576/" + name + "?chunk=1024&interval=100";
}

class TaskManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = fd::DownloadManagerFactory::getDownloadManager();
        ASSERT_TRUE(manager);
        events = std::make_unique<dltest::TaskEvents>(manager);
        char pattern[] = "/tmp/tvr-dl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // A running task leaves the table only when its stop is reported, so the deletes are
        // followed by a wait of up to 30 s for the table to empty before the folder is removed.
        for (uint32_t id : manager->getAllTaskIds())
            manager->deleteTask(id, 0, 0);
        events->waitUntil([this] { return manager->getAllTaskIds().empty(); }, 30s);
        events.reset();
        manager.reset();
        std::filesystem::remove_all(folder);
    }

    // Uses EXPECT rather than ASSERT because a helper that returns a value cannot use ASSERT. A
    // failed creation is recorded, and the test goes on with whatever id came back.
    uint32_t createFile(const std::string& path, const std::string& name)
    {
        uint32_t id = 0;
        const std::string address = url(path);
        EXPECT_EQ(manager->createDownloadTask(0, address.c_str(), folder.c_str(), name.c_str(), nullptr, 0, &id), 0)
            << path;
        return id;
    }
    fd::DownloadState state(uint32_t id)
    {
        auto task = manager->getTaskInfo(id);
        // A task missing from the table reads as completed, because a completed task leaves it. A
        // deleted or failed task also reads that way.
        return task ? task->mState.load() : fd::DS_COMPLETED;
    }
    int countInState(const std::vector<uint32_t>& ids, fd::DownloadState wanted)
    {
        // Ids that are no longer in the table count in no state.
        int n = 0;
        for (uint32_t id : ids)
            if (auto task = manager->getTaskInfo(id); task && task->mState.load() == wanted)
                ++n;
        return n;
    }
    bool waitForState(uint32_t id, fd::DownloadState wanted)
    {
        return events->waitUntil(
            [&] {
                auto task = manager->getTaskInfo(id);
                return task && task->mState.load() == wanted;
            },
            60s);
    }
    // Starts count slow tasks and waits until they all run.
    std::vector<uint32_t> startSlowTasks(int count, const std::string& prefix)
    {
        std::vector<uint32_t> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(createFile(slowPath(prefix + std::to_string(i)), prefix + std::to_string(i)));
            EXPECT_EQ(manager->startTask(ids.back(), 1), 0);
        }
        // Waits up to 60 s. This can only succeed for a count within the concurrency limit (ten,
        // per TenRunAndTheRestWaitInIdOrder), since any more would stay queued.
        EXPECT_TRUE(events->waitUntil([&] { return countInState(ids, fd::DS_RUNNING) == count; }, 60s));
        return ids;
    }

    boost::shared_ptr<fd::IDownloadTaskManager> manager;
    std::unique_ptr<dltest::TaskEvents> events;
    std::string folder;
};

TEST_F(TaskManagerTest, DownloadsIntoAFileAndIntoMemory)
{
    const std::string fileUrl = url("/files/blob/3000000/a.bin");
    uint32_t fileId = 0;
    ASSERT_EQ(manager->createDownloadTask(0, fileUrl.c_str(), folder.c_str(), "a.bin", nullptr, 0, &fileId), 0);
    // With 0 as the id, the manager names the task after the hash of its URL.
    EXPECT_EQ(fileId, HashHelper::UnsignedHashCode(fileUrl.c_str()));
    ASSERT_TRUE(events->has(Kind::Create, fileId));
    // The Create event is delivered on the calling thread, during createDownloadTask.
    EXPECT_EQ(events->first(Kind::Create, fileId).thread, std::this_thread::get_id());
    auto fileTask = manager->getTaskInfo(fileId);
    ASSERT_TRUE(fileTask);
    EXPECT_EQ(fileTask->mState.load(), fd::DS_QUEUED);
    EXPECT_EQ(fileTask->mProgressInterval, 1u);
    EXPECT_EQ(fileTask->mPriority.load(), 0);

    uint32_t memoryId = 0;
    const std::string memoryUrl = url("/files/blob/1000/b.bin");
    // The overload without a folder and name keeps the body in memory, in the task's mData.
    ASSERT_EQ(manager->createDownloadTask(3, memoryUrl.c_str(), nullptr, 0, &memoryId, nullptr, -1), 0);
    ASSERT_EQ(manager->startTask(fileId, 1), 0);
    ASSERT_EQ(manager->startTask(memoryId, 1), 0);
    ASSERT_TRUE(events->waitFor(Kind::Completed, fileId));
    ASSERT_TRUE(events->waitFor(Kind::Completed, memoryId));

    const std::string bytes = readFile(folder + "/a.bin");
    EXPECT_EQ(bytes.size(), 3000000u);
    EXPECT_TRUE(dltest::isPattern(bytes));
    EXPECT_EQ(fileTask->mState.load(), fd::DS_COMPLETED);
    EXPECT_EQ(fileTask->mErrorCode.load(), 0);
    EXPECT_EQ(fileTask->mDownloadedSize.load(), 3000000u);
    EXPECT_NE(fileTask->mFinishTime.load(), 0u);
    // The record is still readable through fileTask, which holds its own reference after the table
    // lets go.
    EXPECT_FALSE(manager->getTaskInfo(fileId)) << "a completed task leaves the table";
    // Completion is reported from another thread, not from the caller's.
    EXPECT_NE(events->first(Kind::Completed, fileId).thread, std::this_thread::get_id());
    EXPECT_TRUE(events->has(Kind::Start, fileId));
    EXPECT_EQ(events->first(Kind::Start, fileId).state, fd::DS_RUNNING);

    // The memory task has left the table, so its record is taken from the Completed event.
    auto memoryTask = events->first(Kind::Completed, memoryId).task;
    ASSERT_TRUE(memoryTask);
    EXPECT_EQ(memoryTask->mData.size(), 1000u);
    EXPECT_TRUE(dltest::isPattern(std::string(memoryTask->mData.begin(), memoryTask->mData.end())));
    EXPECT_EQ(memoryTask->mDownloadedSize.load(), 1000u);
    EXPECT_NE(memoryTask->mResponseHeaders.find("Content-Length: 1000"), std::string::npos);
}

// A game download's own file: what else took its name in the download folder
// is removed, never opened or followed. The file is the download's, a link's
// target is neither created nor written, and a FIFO never stops the engine for
// the downloads after it.
TEST_F(TaskManagerTest, WhateverTookADownloadsNameIsReplacedNeverFollowed)
{
    // The folder sits beside the download folder, so link targets lie outside it. TearDown's
    // remove_all does not reach it, which is why it is removed at the end.
    const std::string outside = folder + "-outside";
    std::filesystem::create_directories(outside);
    int n = 0;
    for (const auto& c : tvrtest::TakenCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh name, so a file from an earlier case never stands in the way of
        // the next.
        const std::string name = "game" + std::to_string(++n) + ".bin";
        const std::string path = folder + "/" + name;
        const std::string target = outside + "/" + name;
        // The return value is a descriptor only when the name was taken by a socket; otherwise it
        // is negative and nothing is closed at the end.
        const int socket = tvrtest::TakeName(path, c.by, target);
        const uint32_t id = createFile("/files/blob/70000/" + name, name);
        ASSERT_EQ(manager->startTask(id, 1), 0);
        const bool completed = events->waitFor(Kind::Completed, id);
        if (!completed && c.by == tvrtest::TakenBy::Fifo) {
            // The engine waits in the FIFO's open: a reader, kept open for the
            // rest of the program, lets it go on, so that the failure is
            // reported rather than the program hanging.
            [[maybe_unused]] static const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        ASSERT_TRUE(completed) << "the download never ended";
        // symlink_status does not follow a link, so a link left under the name would show up here
        // as a symlink, not as a regular file.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::regular);
        const std::string bytes = readFile(path);
        EXPECT_EQ(bytes.size(), 70000u);
        EXPECT_TRUE(dltest::isPattern(bytes));
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written through the link";
        if (socket >= 0)
            ::close(socket);
    }
    std::filesystem::remove_all(outside);
}

// In-memory bodies: one buffer of the announced length, and a cap (256 MiB)
// that an announced length over it fails at once, before the body arrives.
TEST_F(TaskManagerTest, InMemoryBodiesAreReservedAndCapped)
{
    // 256 << 20 is 268435456 bytes. The third case announces 268435457, one byte over the cap.
    const uint64_t cap = 256ull << 20;
    struct Case {
        uint64_t size;
        bool completes;
    };
    const Case cases[] = {{3000000, true}, {1, true}, {cap + 1, false}};
    for (const Case& c : cases) {
        const std::string memoryUrl = url("/files/blob/" + std::to_string(c.size) + "/m.bin");
        uint32_t id = 0;
        ASSERT_EQ(manager->createDownloadTask(0, memoryUrl.c_str(), nullptr, 0, &id, nullptr, -1), 0);
        ASSERT_EQ(manager->startTask(id, 1), 0);
        ASSERT_TRUE(events->waitFor(c.completes ? Kind::Completed : Kind::Error, id)) << c.size;
        if (c.completes) {
            ASSERT_TRUE(events->has(Kind::Completed, id)) << c.size;
            auto task = events->first(Kind::Completed, id).task;
            EXPECT_EQ(task->mData.size(), c.size);
            // A capacity equal to the size means one reservation of the announced length, with no
            // growth by doubling as the body arrived.
            EXPECT_EQ(task->mData.capacity(), c.size) << "one buffer of the announced length";
            EXPECT_TRUE(dltest::isPattern(std::string(task->mData.begin(), task->mData.end())));
        } else {
            ASSERT_TRUE(events->has(Kind::Error, id)) << c.size;
            auto task = events->first(Kind::Error, id).task;
            EXPECT_EQ(task->mErrorCode.load(), fd::DLE_GENERAL);
            EXPECT_EQ(task->mErrorSubCode.load(), EFBIG);
            EXPECT_TRUE(task->mData.empty());
            // Fewer than 1 MiB received shows the task failed on the Content-Length header, before
            // the body was read.
            EXPECT_LT(task->mDownloadedSize.load(), 1u << 20) << "failed on the announced length";
        }
    }
}

TEST_F(TaskManagerTest, PostsWithHeadersAndCookie)
{
    uint32_t id = 0;
    const std::string address = url("/__dev/echo");
    // In this overload, the third argument is the cookie and the sixth is the request body.
    ASSERT_EQ(manager->createDownloadTask(0, address.c_str(), "session=abc", 0, &id, "a=1&b=2", -1), 0);
    auto task = manager->getTaskInfo(id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->mMethod, httpengine::HM_POST) << "-1 with a body means POST";
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(events->waitFor(Kind::Completed, id));
    Json::Value echo;
    ASSERT_TRUE(Json::Reader().parse(std::string(task->mData.begin(), task->mData.end()), echo));
    EXPECT_EQ(echo["method"].asString(), "POST");
    EXPECT_EQ(echo["body"].asString(), "a=1&b=2");
    // The test expects this User-Agent on every request, although the task never set one.
    EXPECT_EQ(echo["headers"]["User-Agent"].asString(), "Mozilla/5.0");
    EXPECT_EQ(echo["headers"]["Cookie"].asString(), "session=abc");
}

TEST_F(TaskManagerTest, CreationAndBookkeepingCodes)
{
    uint32_t id = 0;
    // An empty or null URL is refused at creation, and the id stays 0.
    EXPECT_EQ(manager->createDownloadTask(0, "", nullptr, 0, &id, nullptr, -1), fd::DLE_CREATE_FAILED);
    EXPECT_EQ(manager->createDownloadTask(0, nullptr, folder.c_str(), "x", nullptr, 0, &id), fd::DLE_CREATE_FAILED);
    EXPECT_EQ(id, 0u);

    const std::string address = url("/files/blob/10/same.bin");
    uint32_t first = 0;
    ASSERT_EQ(manager->createDownloadTask(0, address.c_str(), nullptr, 0, &first, nullptr, -1), 0);
    uint32_t second = 0;
    // With 0 as the id, the same URL hashes to the same id again. The call fails, yet hands back
    // the id already taken.
    EXPECT_EQ(manager->createDownloadTask(0, address.c_str(), nullptr, 0, &second, nullptr, -1), fd::DLE_ID_EXISTS);
    EXPECT_EQ(second, first) << "the taken id is handed back";
    uint32_t own = 77;
    EXPECT_EQ(manager->createDownloadTask(0, address.c_str(), nullptr, 0, &own, nullptr, -1), 0);
    EXPECT_EQ(own, 77u) << "the caller's own id lets one URL have two tasks";
    // getAllTaskIds returns the ids in ascending order.
    EXPECT_EQ(manager->getAllTaskIds(), (std::vector<uint32_t>{std::min(first, 77u), std::max(first, 77u)}));

    uint32_t upload = 0;
    EXPECT_EQ(manager->createUploadTask(0, url("/files/upload").c_str(), {}, "/nonexistent/file", "f", nullptr, 0,
                                        &upload),
              fd::DLE_BAD_PATH);

    // Deleting an unknown id fails synchronously, with an Error event that carries no record.
    EXPECT_EQ(manager->deleteTask(12345, 0, 0), fd::DLE_TASK_NOT_EXIST);
    ASSERT_TRUE(events->has(Kind::Error, 12345));
    EXPECT_FALSE(events->first(Kind::Error, 12345).task) << "an unknown task is reported with an empty record";
    EXPECT_EQ(events->first(Kind::Error, 12345).thread, std::this_thread::get_id());
    // Starting or pausing an unknown id gives DLE_GENERAL, not DLE_TASK_NOT_EXIST.
    EXPECT_EQ(manager->startTask(12345, 1), fd::DLE_GENERAL);
    EXPECT_EQ(manager->pauseTask(12345, 0), fd::DLE_GENERAL);
    EXPECT_FALSE(manager->getTaskInfo(12345));

    // unmonitorTask reports 1 only for a task that monitorTask had marked, and 0 for one that was
    // never monitored.
    EXPECT_EQ(manager->unmonitorTask(first), 0);
    manager->monitorTask(first);
    EXPECT_EQ(manager->unmonitorTask(first), 1);

    manager->setConcurrentMaxTaskCount(5);
    EXPECT_EQ(manager->getConcurrentMaxTaskCount(), 5);
    // Set back to ten, the limit the queueing tests count on.
    manager->setConcurrentMaxTaskCount(10);

    manager->setTaskPriority(first, 4);
    EXPECT_EQ(manager->getTaskInfo(first)->mPriority.load(), 4);
    manager->stopAllTask();
    // stopAllTask leaves a task that never ran in the queued state.
    EXPECT_EQ(manager->getTaskInfo(first)->mState.load(), fd::DS_QUEUED);
}

TEST_F(TaskManagerTest, OnlyASaveFileNameFailsWithABadPath)
{
    uint32_t id = 0;
    const std::string address = url("/files/blob/100/nofolder.bin");
    // Creation accepts an empty folder. The failure comes at start, when the save file cannot be
    // made, and it is reported as DLE_BAD_PATH.
    ASSERT_EQ(manager->createDownloadTask(0, address.c_str(), "", "nofolder.bin", nullptr, 0, &id), 0);
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(events->waitFor(Kind::Error, id));
    auto task = events->first(Kind::Error, id).task;
    EXPECT_EQ(task->mErrorCode.load(), fd::DLE_BAD_PATH);
    EXPECT_EQ(task->mState.load(), fd::DS_ERROR);
    EXPECT_FALSE(events->has(Kind::Completed, id));
}

TEST_F(TaskManagerTest, TenRunAndTheRestWaitInIdOrder)
{
    std::vector<uint32_t> ids;
    // Twelve slow tasks against a limit of ten: ten run and two wait.
    for (int i = 0; i < 12; ++i) {
        ids.push_back(createFile(slowPath("q" + std::to_string(i)), "q" + std::to_string(i)));
        ASSERT_EQ(manager->startTask(ids.back(), 1), 0);
    }
    ASSERT_TRUE(events->waitUntil([&] { return countInState(ids, fd::DS_RUNNING) == 10; }));
    // The pause checks that no eleventh task starts late.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(countInState(ids, fd::DS_RUNNING), 10);
    std::vector<uint32_t> queued;
    for (uint32_t id : ids)
        if (state(id) == fd::DS_QUEUED)
            queued.push_back(id);
    ASSERT_EQ(queued.size(), 2u);
    std::sort(queued.begin(), queued.end());

    // A running task that goes frees its slot for the queued task of the lowest id.
    uint32_t running = 0;
    // Picks the last running task in creation order.
    for (uint32_t id : ids)
        if (state(id) == fd::DS_RUNNING)
            running = id;
    ASSERT_EQ(manager->deleteTask(running, 0, 0), 0);
    ASSERT_TRUE(events->waitFor(Kind::Delete, running));
    // queued was sorted, so queued[0] is the lowest waiting id.
    ASSERT_TRUE(waitForState(queued[0], fd::DS_RUNNING));
    EXPECT_EQ(state(queued[1]), fd::DS_QUEUED);
    EXPECT_FALSE(manager->getTaskInfo(running));
}

TEST_F(TaskManagerTest, AHigherPriorityPreemptsTheNewestOfTheLowest)
{
    std::vector<uint32_t> ids = startSlowTasks(10, "p");
    ASSERT_EQ(ids.size(), 10u);
    // The victim: lowest priority (all 0), newest first, then the lowest id.
    std::vector<uint32_t> order = ids;
    // Sorts by creation time, newest first, with ties broken by the lower id. The front of the
    // list is the task expected to give way.
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        auto ta = manager->getTaskInfo(a), tb = manager->getTaskInfo(b);
        if (ta->mCreateTime != tb->mCreateTime)
            return ta->mCreateTime > tb->mCreateTime;
        return a < b;
    });
    const uint32_t victim = order.front();

    const uint32_t urgent = createFile(slowPath("urgent"), "urgent");
    manager->setTaskPriority(urgent, 5);
    ASSERT_EQ(manager->startTask(urgent, 1), 0);
    ASSERT_TRUE(events->waitFor(Kind::Start, urgent));
    EXPECT_EQ(state(urgent), fd::DS_RUNNING);
    // The victim gives way with a Pause event and goes back to the queued state, not to paused.
    ASSERT_TRUE(events->waitFor(Kind::Pause, victim));
    EXPECT_EQ(state(victim), fd::DS_QUEUED);
    EXPECT_EQ(countInState(ids, fd::DS_RUNNING), 9);
    for (uint32_t id : ids)
        EXPECT_EQ(events->count(Kind::Pause, id), id == victim ? 1 : 0) << id;

    // Starting a running task fails and says so on the caller's thread.
    EXPECT_EQ(manager->startTask(urgent, 1), fd::DLE_GENERAL);
    int failures = 0;
    for (const dltest::Event& e : events->events())
        if (e.kind == Kind::Start && e.id == urgent && e.thread == std::this_thread::get_id())
            ++failures;
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(state(urgent), fd::DS_RUNNING);

    // A freed slot takes the pre-empted task again, from the beginning.
    ASSERT_EQ(manager->deleteTask(urgent, 0, 0), 0);
    // Two Start events for the victim: its first run and its restart in the freed slot.
    ASSERT_TRUE(dltest::TaskEvents::pollUntil([&] { return events->count(Kind::Start, victim) == 2; }));
    EXPECT_EQ(state(victim), fd::DS_RUNNING);
}

TEST_F(TaskManagerTest, PauseResumeAndDelete)
{
    // 16384 bytes at 1 KiB per 100 ms, which is about 1.6 s in all.
    const std::string path = "/files/drip/16384/pr.bin?chunk=1024&interval=100";
    const uint32_t id = createFile(path, "pr.bin");
    auto task = manager->getTaskInfo(id);
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(dltest::TaskEvents::pollUntil([&] { return task->mDownloadedSize.load() >= 2048; }));
    ASSERT_EQ(manager->pauseTask(id, 0), 0);
    // The engine may have stopped the transfer before this load, so either state is accepted.
    const fd::DownloadState pausing = task->mState.load();
    EXPECT_TRUE(pausing == fd::DS_PAUSING || pausing == fd::DS_PAUSED) << pausing;
    ASSERT_TRUE(events->waitFor(Kind::Pause, id));
    EXPECT_EQ(task->mState.load(), fd::DS_PAUSED);
    EXPECT_FALSE(events->has(Kind::Completed, id));

    // Resumed, it runs again from the start and the file is whole, not appended to.
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(waitForState(id, fd::DS_RUNNING));
    ASSERT_TRUE(events->waitFor(Kind::Completed, id));
    const std::string bytes = readFile(folder + "/pr.bin");
    EXPECT_EQ(bytes.size(), 16384u);
    EXPECT_TRUE(dltest::isPattern(bytes));
    // About once a second while it ran: the announced length and the bytes so far.
    const auto progress = events->progress(id);
    EXPECT_FALSE(progress.empty());
    for (const auto& report : progress) {
        // Each report gives the announced length, 16384, together with the bytes received so far,
        // which lie between 1 and that length.
        EXPECT_EQ(report.first, 16384.0);
        EXPECT_GT(report.second, 0.0);
        EXPECT_LE(report.second, report.first);
    }

    // A task that never ran is paused at once.
    const uint32_t idle = createFile("/files/blob/10/idle.bin", "idle.bin");
    ASSERT_EQ(manager->pauseTask(idle, 0), 0);
    EXPECT_EQ(state(idle), fd::DS_PAUSED);
    ASSERT_TRUE(events->has(Kind::Pause, idle));
    // A task that never ran is paused synchronously, with its event delivered on the calling
    // thread.
    EXPECT_EQ(events->first(Kind::Pause, idle).thread, std::this_thread::get_id());

    // A running task that is deleted goes when its stop is reported.
    const uint32_t doomed = createFile(slowPath("doomed"), "doomed");
    ASSERT_EQ(manager->startTask(doomed, 1), 0);
    ASSERT_TRUE(waitForState(doomed, fd::DS_RUNNING));
    ASSERT_EQ(manager->deleteTask(doomed, 0, 0), 0);
    ASSERT_TRUE(events->waitFor(Kind::Delete, doomed));
    // The Delete event reports the task in DS_DELETING, the state it had while it waited for its
    // stop.
    EXPECT_EQ(events->first(Kind::Delete, doomed).state, fd::DS_DELETING);
    EXPECT_FALSE(manager->getTaskInfo(doomed));
    // Once the task has left the table, a pause fails like one for an unknown id.
    EXPECT_EQ(manager->pauseTask(doomed, 0), fd::DLE_GENERAL);
}

TEST_F(TaskManagerTest, StartedAgainWhilePausingRunsOnceOnTheFile)
{
    const std::string route = "/files/drip/8192/again.bin";
    // Clears the server's request log, so that only this test's requests are counted below.
    ServerEnvironment::server().clearRequests();
    const uint32_t id = createFile(route + "?chunk=1024&interval=100", "again.bin");
    auto task = manager->getTaskInfo(id);
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(dltest::TaskEvents::pollUntil([&] { return task->mDownloadedSize.load() >= 1024; }));
    ASSERT_EQ(manager->pauseTask(id, 0), 0);
    // Started again at once, while the first run may still be stopping.
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(events->waitFor(Kind::Completed, id));
    const std::string bytes = readFile(folder + "/again.bin");
    EXPECT_EQ(bytes.size(), 8192u);
    EXPECT_TRUE(dltest::isPattern(bytes));
    // The requests are looked up by path alone, without the query.
    EXPECT_EQ(ServerEnvironment::server().requests(route).size(), 2u) << "the first run and one restart";
    EXPECT_EQ(events->count(Kind::Completed, id), 1);
}

TEST_F(TaskManagerTest, BrokenTransfersFailAndNeverComplete)
{
    struct Case {
        const char* path;
        int errorCode;
        int subCode;  // 0: any
    };
    // 18 is libcurl's CURLE_PARTIAL_FILE. A 404 becomes DLE_BAD_REQUEST, with the HTTP status as
    // its sub code.
    const Case cases[] = {
        {"/files/short/200000/short.bin", fd::DLE_CURL, 18},  // announced more than it sent
        {"/files/reset/4000000/reset.bin", fd::DLE_CURL, 0},  // connection reset mid-body
        {"/files/nothing/here.bin", fd::DLE_BAD_REQUEST, 404},
    };
    for (const Case& c : cases) {
        // The last part of the path, such as "here.bin", names the save file.
        const std::string name = std::filesystem::path(c.path).filename();
        const uint32_t id = createFile(c.path, name);
        ASSERT_EQ(manager->startTask(id, 1), 0);
        ASSERT_TRUE(events->waitFor(Kind::Error, id)) << c.path;
        auto task = events->first(Kind::Error, id).task;
        EXPECT_EQ(task->mErrorCode.load(), c.errorCode) << c.path;
        if (c.subCode) {
            EXPECT_EQ(task->mErrorSubCode.load(), c.subCode) << c.path;
        }
        EXPECT_EQ(task->mState.load(), fd::DS_ERROR) << c.path;
        EXPECT_FALSE(manager->getTaskInfo(id)) << c.path;
        EXPECT_FALSE(events->has(Kind::Completed, id)) << c.path;
    }
    // The error page went to the reply text, not into the save file.
    auto missing = events->first(Kind::Error, HashHelper::UnsignedHashCode(url(cases[2].path).c_str())).task;
    EXPECT_FALSE(missing->mResponse.empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/here.bin"));
}

TEST_F(TaskManagerTest, UploadsAFileWithFormFields)
{
    const std::string path = folder + "/upload.dat";
    std::string content(300000, '\0');
    // A period of 251 does not divide a power of two, so a block that was repeated, dropped or
    // shifted changes the MD5.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    std::ofstream(path, std::ios::binary) << content;

    uint32_t id = 0;
    ASSERT_EQ(manager->createUploadTask(0, url("/files/upload").c_str(), {{"kind", "avatar"}, {"user", "42"}},
                                        path.c_str(), "file", "application/octet-stream", 0, &id),
              0);
    auto task = manager->getTaskInfo(id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->mIsUpload, 1);
    // The upload path is split into the folder, with its trailing '/', and the file name.
    EXPECT_EQ(task->mSavePath, folder + "/");
    EXPECT_EQ(task->mSaveFileName, "upload.dat");
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(events->waitFor(Kind::Completed, id));
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(task->mResponse, reply)) << task->mResponse;
    EXPECT_EQ(reply["fields"]["kind"].asString(), "avatar");
    EXPECT_EQ(reply["fields"]["user"].asString(), "42");
    EXPECT_EQ(reply["files"]["file"]["filename"].asString(), "upload.dat");
    EXPECT_EQ(reply["files"]["file"]["size"].asUInt64(), 300000u);
    EXPECT_EQ(reply["files"]["file"]["md5"].asString(), Util::USecurityTools::md5(content));
    // An upload task's record is an UploadTaskInfo, which carries the file detail.
    auto* upload = dynamic_cast<fd::UploadTaskInfo*>(task.get());
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->mUploadDetail->mFile, -1) << "the file is closed when the upload ends";
}

// An upload's reply is capped (32 MiB): a server that answers with more fails
// the task instead of growing the client's memory without end.
TEST_F(TaskManagerTest, AnUploadReplyOverItsCapFailsTheTask)
{
    const std::string path = folder + "/small.dat";
    std::ofstream(path, std::ios::binary) << "tiny";
    struct Case {
        std::string route;
        size_t field;
        bool completes;
    };
    // The echo route answers with the form's fields; its "huge" fault answers with
    // 33 MiB at once, before it reads the form, so that only the reply is large.
    const Case cases[] = {{"/__dev/echo?n=1000", 1000, true},
                          {"/__dev/echo?fault=huge:" + std::to_string(33u << 20), 10, false}};
    for (const Case& c : cases) {
        uint32_t id = 0;
        ASSERT_EQ(manager->createUploadTask(0, url(c.route).c_str(), {{"big", std::string(c.field, 'x')}},
                                            path.c_str(), "file", "application/octet-stream", 0, &id),
                  0);
        ASSERT_EQ(manager->startTask(id, 1), 0);
        // 33 MiB through an instrumented client and server: on a busy machine
        // under ThreadSanitizer that takes well over the default wait.
        ASSERT_TRUE(events->waitFor(c.completes ? Kind::Completed : Kind::Error, id, std::chrono::minutes(5)))
            << c.route;
        auto task = events->first(c.completes ? Kind::Completed : Kind::Error, id).task;
        if (c.completes) {
            EXPECT_GT(task->mResponse.size(), c.field);
        } else {
            EXPECT_EQ(task->mErrorCode.load(), fd::DLE_GENERAL);
            EXPECT_EQ(task->mErrorSubCode.load(), EFBIG);
            // No more than the cap is kept of the reply.
            EXPECT_LE(task->mResponse.size(), 32u << 20);
        }
    }
}

TEST_F(TaskManagerTest, ListenersMayCallBackIntoTheManager)
{
    // Each completion starts the next download from inside the event, while this
    // thread keeps calling the manager.
    std::atomic<int> started{1};
    std::atomic<uint32_t> last{0};
    auto chainManager = manager;
    const std::string base = folder;
    // The hook runs on the thread that delivers the events. It holds its own copy of the manager,
    // and takes the counters, base and url by reference.
    events->hook = [&, chainManager](const dltest::Event& e) {
        if (e.kind != Kind::Completed || started.load() >= 6)
            return;
        const int n = started++;
        uint32_t next = 0;
        const std::string address = url("/files/blob/20000/chain" + std::to_string(n));
        const std::string name = "chain" + std::to_string(n);
        chainManager->createDownloadTask(0, address.c_str(), base.c_str(), name.c_str(), nullptr, 0, &next);
        chainManager->startTask(next, 1);
        last = next;
    };
    const uint32_t first = createFile("/files/blob/20000/chain0", "chain0");
    ASSERT_EQ(manager->startTask(first, 1), 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Priority changes and lookups from this thread race with the creations and starts made
        // inside the hook.
        for (uint32_t id : manager->getAllTaskIds()) {
            manager->setTaskPriority(id, 1);
            manager->getTaskInfo(id);
        }
        // Ends when the sixth download has been started and has completed.
        if (started.load() >= 6 && last.load() != 0 && events->has(Kind::Completed, last.load()))
            break;
        std::this_thread::yield();
    }
    EXPECT_TRUE(events->has(Kind::Completed, last.load()));
    // Cleared before the locals it refers to by reference go out of scope.
    events->hook = nullptr;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(dltest::isPattern(readFile(folder + "/chain" + std::to_string(i)))) << i;
}

// The factory keeps only a weak reference. One manager is shared while any caller holds it, and a
// new one is built once none does.
TEST(DownloadManagerFactory, OneManagerWhileHeld)
{
    auto a = fd::DownloadManagerFactory::getDownloadManager();
    auto b = fd::DownloadManagerFactory::getDownloadManager();
    EXPECT_EQ(a.get(), b.get());
    a.reset();
    // The manager outlives a while b still holds it.
    EXPECT_FALSE(fd::DownloadManagerFactory::mDownloadTaskMngr.expired());
    b.reset();
    EXPECT_TRUE(fd::DownloadManagerFactory::mDownloadTaskMngr.expired());
    // With every reference dropped, the next call builds a new manager.
    auto c = fd::DownloadManagerFactory::getDownloadManager();
    EXPECT_TRUE(c);
}

}  // namespace
