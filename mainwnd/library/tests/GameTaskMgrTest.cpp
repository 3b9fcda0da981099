// The launch queue's thread: it sleeps until a launch or the stop comes.
#include "CGameTask.h"
#include "CGameTaskMgr.h"
#include "StandIns.h"
#include "ThreadSleeps.h"
#include "WaitUntil.h"
#include "library/CGameManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace libtest;
using namespace std::chrono_literals;

namespace {

TEST(GameTaskMgr, EmptyQueueSleepsUntilALaunchComesAndEndsWhenReleased)
{
    RecordingHost host;
    RecordingTiles tiles;
    CGameManager manager(host, tiles);
    std::atomic<int> started{0};
    std::atomic<long> queueThread{0};
    auto queue = std::make_unique<CGameTaskMgr>([&](std::unique_ptr<CGameTask>) {
        queueThread = tvrtest::CurrentThreadId();
        ++started;
    });
    queue->AddTask(std::make_unique<CGameTask>(manager, GameLaunch{}));
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return started.load() == 1; }, 20s, 5ms));

    const long tid = queueThread.load();
    const long before = tvrtest::ThreadSleeps(tid);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(3s);
    EXPECT_LE(tvrtest::ThreadSleeps(tid) - before, 1) << "the queue thread woke with nothing queued";

    queue->AddTask(std::make_unique<CGameTask>(manager, GameLaunch{}));
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return started.load() == 2; }, 20s, 5ms));
    // Released while it sleeps: the destructor's signal ends the thread (a lost
    // signal would leave the join waiting for good).
    queue.reset();
    EXPECT_EQ(tvrtest::ThreadSleeps(tid), -1);
}

}  // namespace
