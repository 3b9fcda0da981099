// The load thread: ordinary jobs before preloads, one preload per pass, the idle
// cadence on an injected tick, and shut-down.
#include "RcLoadThread.h"
#include "ThreadSleeps.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records the jobs the thread runs, and their order.
struct Recorder {
    void onJob(RcMgr::RcLoader* job, bool preload)
    {
        threadId = tvrtest::CurrentThreadId();
        {
            std::lock_guard<std::mutex> hold(lock);
            ran.emplace_back(job->priority, preload);
        }
        changed.notify_all();
        if (hook)
            hook(job);
    }
    void onIdle()
    {
        threadId = tvrtest::CurrentThreadId();
        if (idleHook)
            idleHook();
        ++idles;
        std::lock_guard<std::mutex> hold(lock);
        changed.notify_all();
    }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 20s, [&] { return ran.size() >= count; });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<int, bool>> ran;  // (priority used as a job number, preload)
    std::function<void(RcMgr::RcLoader*)> hook;
    std::function<void()> idleHook;  // on the load thread, inside OnIdle
    std::atomic<int> idles{0};
    std::atomic<long> threadId{0};  // the load thread's kernel id, once a job or idle call ran
};

boost::shared_ptr<RcMgr::RcLoader> job(int number)
{
    auto loader = boost::make_shared<RcMgr::RcLoader>();
    loader->priority = number;
    return loader;
}

struct LoadThreadTest : public ::testing::Test {
    LoadThreadTest() : thread([this] { return tick.load(); })
    {
        thread.OnLoadJob += Util::MakeDelegate(&recorder, &Recorder::onJob);
        thread.OnIdle += Util::MakeDelegate(&recorder, &Recorder::onIdle);
    }
    std::atomic<uint32_t> tick{1'000'000};
    Recorder recorder;
    RcMgr::RcLoadThread thread;
};

TEST_F(LoadThreadTest, OrdinaryJobsFirstThenOnePreloadPerPass)
{
    thread.addTask(true, job(101));
    thread.addTask(false, job(1));
    thread.addTask(true, job(102));
    thread.addTask(false, job(2));
    // A job added while the first batch runs waits for the next pass, and still
    // comes before the preloads.
    recorder.hook = [this](RcMgr::RcLoader* current) {
        if (current->priority == 1)
            thread.addTask(false, job(3));
    };
    thread.run();
    ASSERT_TRUE(recorder.waitFor(5));
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {2, false}, {3, false}, {101, true}, {102, true}};
    EXPECT_EQ(recorder.ran, expected);
}

TEST_F(LoadThreadTest, IdleOnTheFirstEmptyPassThenOnlyAfterFiveSeconds)
{
    // Each idle call asks for the next one at once: only the 5 s limit holds it back.
    recorder.idleHook = [this] { thread.requestIdle(0); };
    thread.run();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (recorder.idles.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(recorder.idles.load(), 1);
    // Without the tick moving on by more than 5000, no idle call.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recorder.idles.load(), 1);
    tick += 5000;
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recorder.idles.load(), 1) << "5000 ms exactly is not more than 5000";
    tick += 1;
    while (recorder.idles.load() == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(recorder.idles.load(), 2);
}

// Between jobs the thread sleeps until a job, the stop or the next idle call is
// due (5 s here): in a quiet stretch shorter than that it does not wake at all,
// and a job queued then is still taken at once.
TEST_F(LoadThreadTest, WaitingThreadSleepsUntilAJobComes)
{
    thread.addTask(false, job(1));
    thread.run();
    ASSERT_TRUE(recorder.waitFor(1));
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return recorder.idles.load() == 1; }, 20s, 10ms));
    const long tid = recorder.threadId.load();
    const long before = tvrtest::ThreadSleeps(tid);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(3s);
    EXPECT_LE(tvrtest::ThreadSleeps(tid) - before, 1) << "the thread woke while there was nothing to do";
    thread.addTask(false, job(2));
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.idles.load(), 1);
}

// After its first idle call the thread asks the clock nothing: with no idle
// call asked for it sleeps without a time limit. A request from another thread
// wakes it (none is lost); the call comes at the asked tick, the sooner of two
// requests counts, and then the thread sleeps without a limit again.
TEST_F(LoadThreadTest, ThreadSleepsWithoutLimitUntilAnIdleCallIsAskedFor)
{
    thread.run();
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return recorder.idles.load() == 1; }, 20s, 10ms));
    const long tid = recorder.threadId.load();
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return tvrtest::SleepsWithoutTimeLimit(tid); }, 20s, 10ms))
        << "the thread keeps waking on a clock with nothing to do";

    struct Row {
        uint32_t first, second;  // two requests, in ticks from now
        uint32_t due;            // the tick advance that makes the call due
    };
    for (const Row& row : {Row{2000, 2000, 2000}, Row{60000, 500, 500}, Row{300, 90000, 300}}) {
        SCOPED_TRACE(testing::Message() << row.first << " then " << row.second);
        const int before = recorder.idles.load();
        tick += 5001;  // past the 5 s limit: only the request decides
        thread.requestIdle(row.first);
        thread.requestIdle(row.second);
        tick += row.due - 1;
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return !tvrtest::SleepsWithoutTimeLimit(tid); }, 20s, 5ms))
            << "the request did not wake the thread";
        EXPECT_EQ(recorder.idles.load(), before) << "called before the asked tick";
        tick += 1;
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return recorder.idles.load() == before + 1; }, 20s, 10ms));
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return tvrtest::SleepsWithoutTimeLimit(tid); }, 20s, 10ms));
        EXPECT_EQ(recorder.idles.load(), before + 1) << "one request, one call";
    }
}

TEST_F(LoadThreadTest, ShutdownFinishesTheBatchAndDropsQueuedJobs)
{
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    recorder.hook = [&](RcMgr::RcLoader*) {
        std::unique_lock<std::mutex> hold(gate);
        opened.wait(hold, [&] { return open; });
    };
    thread.addTask(false, job(1));
    thread.run();
    // Wait until job 1 is running (blocked at the gate).
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(recorder.lock);
            if (!recorder.ran.empty())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    thread.addTask(false, job(2));
    thread.addTask(true, job(3));
    std::thread stopper([this] { thread.shutdown(); });
    while (!thread.isShutdown())
        std::this_thread::sleep_for(1ms);
    {
        std::lock_guard<std::mutex> hold(gate);
        open = true;
    }
    opened.notify_all();
    stopper.join();
    EXPECT_FALSE(thread.isRunning());
    std::lock_guard<std::mutex> hold(recorder.lock);
    EXPECT_EQ(recorder.ran.size(), 1u);
}

TEST(RcLoadThread, ShutdownOfAWaitingThreadIsPrompt)
{
    RcMgr::RcLoadThread thread([] { return 0u; });
    thread.run();
    std::this_thread::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    thread.shutdown();
    EXPECT_FALSE(thread.isRunning());
    // The wait is for at most a second; a signal ends it at once. Generous bound.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

}  // namespace
