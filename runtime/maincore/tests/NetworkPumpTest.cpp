// The main core's network pump on a real Qt loop: a wake-up asked for on any
// thread runs the step promptly on the loop's thread, a timed one runs at its
// time and not before, a newer request replaces an older one, and nothing runs
// while nothing is asked for.
#include "NetworkPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int g_argc = 1;
char g_arg0[] = "networkpump_tests";
char* g_argv[] = {g_arg0, nullptr};

// An application object and the pump over a counting step, made and ended on
// the test's thread.
struct Rig {
    Rig() = default;

    // Runs the loop until done holds; false when the generous bound ran out.
    bool runUntil(const std::function<bool()>& done) {
        QEventLoop loop;
        bool timedOut = false;
        QTimer::singleShot(30000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done())
                loop.quit();
        });
        check.start(5);
        if (!done())
            loop.exec();
        return !timedOut;
    }
    // Runs the loop over a window that a timer of the test's own ends, and
    // answers how many steps ran meanwhile.
    int stepsDuringWindow(int windowMs) {
        const size_t before = steps.size();
        QEventLoop window;
        QTimer::singleShot(windowMs, &window, [&] { window.quit(); });
        window.exec();
        return static_cast<int>(steps.size() - before);
    }
    void wakeFromAnotherThread(int times) {
        std::thread([this, times] {
            for (int i = 0; i < times; ++i)
                pump.WakeNow();
        }).join();
    }

    QCoreApplication app{g_argc, g_argv};
    struct Step {
        Clock::time_point at;
        std::thread::id thread;
    };
    std::vector<Step> steps;
    NetworkPump pump{[this] { steps.push_back({Clock::now(), std::this_thread::get_id()}); }};
};

TEST(NetworkPump, AWakeUpFromAnotherThreadStepsOnTheLoopThread) {
    Rig rig;
    rig.wakeFromAnotherThread(3);
    ASSERT_TRUE(rig.runUntil([&] { return !rig.steps.empty(); }));
    // Again, once the loop has been idle: the wake-up is not a one-off.
    rig.stepsDuringWindow(100);
    const size_t before = rig.steps.size();
    rig.wakeFromAnotherThread(1);
    ASSERT_TRUE(rig.runUntil([&] { return rig.steps.size() > before; }));
    for (const auto& step : rig.steps)
        EXPECT_EQ(step.thread, std::this_thread::get_id());
}

// A timed request runs once, at its time and not earlier; a newer request
// replaces it; a negative one cancels it.
TEST(NetworkPump, ATimedWakeUpRunsOnceAtItsTimeAndANewerOneReplacesIt) {
    Rig rig;
    constexpr int kMs = 300;
    const auto asked = Clock::now();
    rig.pump.WakeAfter(5000);
    rig.pump.WakeAfter(kMs);  // replaces the 5 s one
    ASSERT_TRUE(rig.runUntil([&] { return !rig.steps.empty(); }));
    EXPECT_GE(rig.steps[0].at - asked, std::chrono::milliseconds(kMs));
    EXPECT_EQ(rig.stepsDuringWindow(2 * kMs), 0) << "a single shot";

    rig.pump.WakeAfter(kMs);
    rig.pump.WakeAfter(-1);
    EXPECT_EQ(rig.stepsDuringWindow(2 * kMs), 0) << "cancelled";

    rig.pump.WakeAfter(0);
    ASSERT_TRUE(rig.runUntil([&] { return rig.steps.size() == 2; }));
}

// While nothing is asked for, nothing is stepped: over a window four times the
// old polling interval, the step counter stands still; a wake-up afterwards
// still steps.
TEST(NetworkPump, NothingIsSteppedWhileNothingIsAskedFor) {
    Rig rig;
    EXPECT_EQ(rig.stepsDuringWindow(4 * NetworkPump::kFallbackIntervalMs), 0);
    rig.wakeFromAnotherThread(1);
    ASSERT_TRUE(rig.runUntil([&] { return rig.steps.size() == 1; }));
    EXPECT_EQ(rig.stepsDuringWindow(4 * NetworkPump::kFallbackIntervalMs), 0);
}

}  // namespace
