// Delayed steps run once on the loop, and a cancel destroys what waits: the
// plug-in cancels at its shutdown so that no step outlives its library.
#include "DelayedSteps.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace {

// Runs the loop until done() or five seconds have passed.
bool LoopUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class DelayedStepsTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[20] = "mainwnd_core_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_F(DelayedStepsTest, EachStepRunsOnceAfterItsDelayInOrder)
{
    DelayedSteps steps;
    std::vector<int> ran;
    steps.Run(30, [&] { ran.push_back(30); });
    steps.Run(0, [&] { ran.push_back(0); });
    steps.Run(10, [&] {
        ran.push_back(10);
        steps.Run(0, [&] { ran.push_back(11); });  // scheduled from a step
    });
    EXPECT_TRUE(ran.empty()) << "nothing runs before the loop";
    EXPECT_EQ(steps.Pending(), 3);
    ASSERT_TRUE(LoopUntil([&] { return ran.size() == 4; }));
    // Earlier delays first; the step a step scheduled comes after it (on a busy
    // machine it may come after the 30 ms one too: both were due at once).
    const auto at = [&](int step) { return std::find(ran.begin(), ran.end(), step) - ran.begin(); };
    EXPECT_LT(at(0), at(10)) << ::testing::PrintToString(ran);
    EXPECT_LT(at(10), at(30)) << ::testing::PrintToString(ran);
    EXPECT_LT(at(10), at(11)) << ::testing::PrintToString(ran);
    EXPECT_EQ(std::set<int>(ran.begin(), ran.end()), (std::set<int>{0, 10, 11, 30}));
    EXPECT_EQ(steps.Pending(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ran.size(), 4u) << "each ran once";
}

// What a step holds is destroyed by the cancel itself (before the plug-in's
// library goes), not later by the loop, and the step never runs.
TEST_F(DelayedStepsTest, ACancelDestroysWhatWaitsAndItNeverRuns)
{
    for (const bool byDestruction : {false, true}) {
        SCOPED_TRACE(byDestruction ? "the owner destroyed" : "CancelAll");
        auto steps = std::make_unique<DelayedSteps>();
        const auto held = std::make_shared<int>(0);
        bool ran = false;
        steps->Run(0, [held, &ran] { ran = true; });
        steps->Run(20, [held, &ran] { ran = true; });
        EXPECT_EQ(held.use_count(), 3);
        if (byDestruction)
            steps.reset();
        else
            steps->CancelAll();
        EXPECT_EQ(held.use_count(), 1) << "the steps are destroyed at once";
        bool later = false;
        DelayedSteps probe;
        probe.Run(40, [&] { later = true; });
        ASSERT_TRUE(LoopUntil([&] { return later; }));
        EXPECT_FALSE(ran);
        if (steps) {
            // The object schedules as before after a cancel.
            steps->Run(0, [&ran] { ran = true; });
            ASSERT_TRUE(LoopUntil([&] { return ran; }));
        }
    }
}

// A step may cancel the others (the plug-in's shutdown reached from a step):
// the running step is not destroyed under its own feet.
TEST_F(DelayedStepsTest, AStepThatCancelsTheOthersFinishesSafely)
{
    DelayedSteps steps;
    const auto held = std::make_shared<int>(0);
    bool first = false, second = false;
    steps.Run(0, [&, held] {
        steps.CancelAll();
        first = *held == 0;  // its own captures are still there
    });
    steps.Run(20, [&, held] { second = true; });
    ASSERT_TRUE(LoopUntil([&] { return first; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(held.use_count(), 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(second);
}

TEST(DelayedStepsWithoutLoop, AStepRunsAtOnceWithoutAnApplicationObject)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    DelayedSteps steps;
    bool ran = false;
    steps.Run(1000, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(steps.Pending(), 0);
}

}  // namespace
