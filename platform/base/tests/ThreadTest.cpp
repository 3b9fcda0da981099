#include "util/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class Counter : public Util::ThreadIf {
public:
    ~Counter() override {
        shutdown();
        join();
    }
    std::atomic<int> loops{0};

protected:
    void thread() override {
        while (!isShutdown()) {
            ++loops;
            sleep(1);
        }
    }
};

TEST(ThreadIf, RunsUntilShutdownAndJoins) {
    Counter c;
    EXPECT_FALSE(c.isRunning());
    c.run();
    while (c.loops.load() < 3)
        Util::ThreadIf::sleep(1);
    c.shutdown();
    c.join();
    EXPECT_FALSE(c.isRunning());
    EXPECT_TRUE(c.isShutdown());
}

TEST(ThreadIf, JoinWithoutRunIsHarmless) {
    Counter c;
    c.join();
    EXPECT_FALSE(c.isRunning());
}

TEST(Condition, TimesOutAndWakesOnSignal) {
    Util::Mutex m;
    Util::Condition cond;
    {
        Util::Lock hold(m);
        EXPECT_FALSE(cond.wait(m, 10));
    }
    bool ready = false;
    std::thread t([&] {
        Util::Lock hold(m);
        ready = true;
        cond.signal();
    });
    {
        Util::Lock hold(m);
        while (!ready)
            cond.wait(m, 1000);
    }
    t.join();
    EXPECT_TRUE(ready);
}

TEST(Mutex, IsReentrantForItsOwner) {
    Util::Mutex m;
    m.lock();
    EXPECT_TRUE(m.try_lock());
    m.unlock();
    m.unlock();
}

}  // namespace
