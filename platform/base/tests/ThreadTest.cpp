#include "util/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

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

// The calling thread's name for the system.
std::string OwnName() {
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

namespace tvrnames {

// A thread class inside a namespace, as the client's are.
class NamedWorker : public Util::ThreadIf {
public:
    ~NamedWorker() override { join(); }
    std::string seen;

protected:
    void thread() override { seen = OwnName(); }
};

}  // namespace tvrnames

namespace {

// Threads can be told apart in /proc and in a debugger: a name given to
// startThread (cut to the system's 15 bytes), none (the program's own), or, for
// a ThreadIf, its most derived class without its namespaces.
TEST(ThreadNames, GivenOrTheClassName) {
    const std::string program = OwnName();
    struct Row {
        std::string given, expected;
    };
    for (const Row& row : {Row{"ChatSession", "ChatSession"}, Row{"AVeryLongThreadName", "AVeryLongThread"},
                           Row{"", program}}) {
        std::string seen;
        Util::startThread([&seen] { seen = OwnName(); }, row.given).join();
        EXPECT_EQ(seen, row.expected) << row.given;
    }
    tvrnames::NamedWorker worker;
    worker.run();
    worker.join();
    EXPECT_EQ(worker.seen, "NamedWorker");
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
