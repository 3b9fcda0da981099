// The end of a silent run: the main thread waits for the exit code that
// whichever thread ends the run hands over; the first code counts.
#include "RunLatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(RunLatch, AWaitingThreadGetsTheCodeOfTheFirstEndFromAnyThread) {
    RunLatch latch;
    std::atomic<int> got{-100};
    std::thread waiter([&] { got = latch.Wait(); });
    latch.End(7);
    // Later ends, from other threads, change nothing.
    std::vector<std::thread> enders;
    for (int code = 1; code <= 4; ++code)
        enders.emplace_back([&latch, code] { latch.End(code); });
    for (std::thread& t : enders)
        t.join();
    waiter.join();
    EXPECT_EQ(got.load(), 7);
    EXPECT_EQ(latch.Wait(), 7);
}

TEST(RunLatch, AnEndBeforeTheWaitIsNotLost) {
    RunLatch latch;
    std::thread([&] { latch.End(-1); }).join();
    EXPECT_EQ(latch.Wait(), -1);
}

}  // namespace
