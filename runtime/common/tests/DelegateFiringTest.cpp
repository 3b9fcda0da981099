// Util::Delegate while it fires: listeners that unbind themselves or others,
// clear, bind or fire again, and the multi-threaded policy under concurrent use.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/Delegate.h"

using Util::MakeDelegate;

namespace {

// Holds the names of listeners in the order they ran; each test's SetUp empties it.
std::vector<std::string> g_calls;

using IntDelegate = Util::Delegate<int(int)>;

// A listener that, when called, runs an action on the delegate that fires it.
class Actor {
public:
    Actor(std::string name, int result) : name(std::move(name)), result(result) {}
    // Records the call before running the action, so g_calls shows the listener even when its
    // action unbinds it.
    int On(int x) {
        g_calls.push_back(name);
        if (action)
            action(x);
        return result;
    }
    std::string name;
    int result;
    std::function<void(int)> action;
};

class DelegateFiringTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    IntDelegate d;
    // The distinct results 1, 2 and 3 show which binding answered last, since a firing returns the
    // newest result.
    Actor a{"a", 1}, b{"b", 2}, c{"c", 3};
    void BindAll() {
        d += MakeDelegate(&a, &Actor::On);
        d += MakeDelegate(&b, &Actor::On);
        d += MakeDelegate(&c, &Actor::On);
    }
};

using Calls = std::vector<std::string>;

TEST_F(DelegateFiringTest, ListenerUnbindingItselfDoesNotSkipOthers) {
    BindAll();
    // b unbinds itself during its call, but c is still called in that firing and its 3 is still
    // the result; only the next firing skips b.
    b.action = [&](int) { d -= MakeDelegate(&b, &Actor::On); };
    EXPECT_EQ(d(0), 3);
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c"}));
    g_calls.clear();
    EXPECT_EQ(d(0), 3);
    EXPECT_EQ(g_calls, (Calls{"a", "c"}));
}

// A binding removed before its turn comes is not called in the current firing.
TEST_F(DelegateFiringTest, ListenerUnbindingALaterOneStopsItsCall) {
    BindAll();
    a.action = [&](int) { d -= MakeDelegate(&c, &Actor::On); };
    EXPECT_EQ(d(0), 2);  // c is gone, so b is the newest that answered
    EXPECT_EQ(g_calls, (Calls{"a", "b"}));
}

TEST_F(DelegateFiringTest, ListenerUnbindingAnEarlierOneChangesNothingNow) {
    BindAll();
    // a has already run when c unbinds it, so this firing is unaffected and the next one starts at
    // b.
    c.action = [&](int) { d -= MakeDelegate(&a, &Actor::On); };
    EXPECT_EQ(d(0), 3);
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c"}));
    g_calls.clear();
    d(0);
    EXPECT_EQ(g_calls, (Calls{"b", "c"}));
}

// Removing every binding, b's own included, stops c and leaves the delegate empty right after the
// firing.
TEST_F(DelegateFiringTest, ListenerUnbindingEveryoneIncludingItself) {
    BindAll();
    b.action = [&](int) {
        d -= MakeDelegate(&a, &Actor::On);
        d -= MakeDelegate(&b, &Actor::On);
        d -= MakeDelegate(&c, &Actor::On);
    };
    EXPECT_EQ(d(0), 2);  // b ran last and answered, though it unbound itself
    EXPECT_EQ(g_calls, (Calls{"a", "b"}));
    EXPECT_TRUE(d.IsEmpty());
}

TEST_F(DelegateFiringTest, ClearWhileFiringStopsTheRest) {
    BindAll();
    // Clear inside a's call ends the firing at once, and the empty delegate then returns 0.
    a.action = [&](int) { d.Clear(); };
    d(0);
    EXPECT_EQ(g_calls, Calls{"a"});
    EXPECT_TRUE(d.IsEmpty());
    g_calls.clear();
    EXPECT_EQ(d(0), 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(DelegateFiringTest, ClearThenBindWhileFiring) {
    BindAll();
    Actor late("late", 9);
    // Clear and then a bind inside one call: c, which comes after b, is not called, and late is
    // not called in this firing either.
    b.action = [&](int) {
        d.Clear();
        d += MakeDelegate(&late, &Actor::On);
    };
    d(0);
    EXPECT_EQ(g_calls, (Calls{"a", "b"}));  // late joins from the next firing
    g_calls.clear();
    EXPECT_EQ(d(0), 9);
    EXPECT_EQ(g_calls, Calls{"late"});
}

TEST_F(DelegateFiringTest, BindingAddedWhileFiringRunsFromTheNextFiring) {
    BindAll();
    Actor late("late", 9);
    // late is appended while the firing is under way, so this firing still returns c's 3; the next
    // one calls late last and returns its 9.
    a.action = [&](int) { d += MakeDelegate(&late, &Actor::On); };
    EXPECT_EQ(d(0), 3);
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c"}));
    g_calls.clear();
    a.action = nullptr;
    EXPECT_EQ(d(0), 9);
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c", "late"}));
}

// Rebinding b while it runs moves it to the end of the order, so the next firing runs a, c, b and
// returns b's 2.
TEST_F(DelegateFiringTest, UnbindAndRebindWhileFiring) {
    BindAll();
    b.action = [&](int) {
        d -= MakeDelegate(&b, &Actor::On);
        d += MakeDelegate(&b, &Actor::On);  // now the newest binding
    };
    d(0);
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c"}));
    g_calls.clear();
    b.action = nullptr;
    EXPECT_EQ(d(0), 2);
    EXPECT_EQ(g_calls, (Calls{"a", "c", "b"}));
}

TEST_F(DelegateFiringTest, NestedFiringWithUnbindInside) {
    BindAll();
    a.action = [&](int depth) {
        if (depth == 0) {
            d(1);                               // fire again from inside
            d -= MakeDelegate(&c, &Actor::On);  // then unbind a later one
        }
    };
    b.action = [&](int depth) {
        if (depth == 1)
            d -= MakeDelegate(&a, &Actor::On);
    };
    d(0);
    // Outer: a (inner: a, b [unbinds a], c), then b, c is gone.
    EXPECT_EQ(g_calls, (Calls{"a", "a", "b", "c", "b"}));
    g_calls.clear();
    a.action = nullptr;
    b.action = nullptr;
    // Both a and c were unbound during the nested firings, which leaves only b, whose 2 is the
    // result.
    EXPECT_EQ(d(0), 2);
    EXPECT_EQ(g_calls, Calls{"b"});
}

TEST_F(DelegateFiringTest, SharedListenerUnbindingItselfLivesUntilItReturns) {
    struct SelfRemover {
        IntDelegate* d = nullptr;
        bool* alive = nullptr;
        ~SelfRemover() { *alive = false; }
        int On(int) {
            // The delegate holds the only owner: unbinding must not destroy this
            // object while its member runs.
            *d -= MakeDelegate(me.lock(), &SelfRemover::On);
            g_calls.push_back(*alive ? "alive" : "dead");
            return 1;
        }
        boost::weak_ptr<SelfRemover> me;
    };
    bool alive = true;
    {
        // Once owner goes out of scope at the end of the block, the delegate's binding is the only
        // owner.
        auto owner = boost::make_shared<SelfRemover>();
        owner->d = &d;
        owner->alive = &alive;
        owner->me = owner;
        d += MakeDelegate(owner, &SelfRemover::On);
    }
    d += MakeDelegate(&a, &Actor::On);
    d(0);
    EXPECT_EQ(g_calls, (Calls{"alive", "a"}));
    EXPECT_FALSE(alive);  // released once the firing ended
    // Only a's binding remains after the self-removal.
    EXPECT_FALSE(d.IsMulticast());
}

TEST_F(DelegateFiringTest, CopyTakenWhileFiringSkipsUnboundBindings) {
    BindAll();
    IntDelegate copy;
    b.action = [&](int) {
        d -= MakeDelegate(&a, &Actor::On);
        // The copy is taken after a was unbound, so it holds only b and c and returns c's 3.
        copy = d;
    };
    d(0);
    g_calls.clear();
    b.action = nullptr;
    EXPECT_EQ(copy(0), 3);
    EXPECT_EQ(g_calls, (Calls{"b", "c"}));
}

// ---- multi-threaded policy ----

class Counter {
public:
    int On(int x) {
        calls.fetch_add(1, std::memory_order_relaxed);
        return x;
    }
    // Atomic because several threads fire the same Counter at once.
    std::atomic<int> calls{0};
};

using MtDelegate = Util::Delegate<int(int), Util::PolicyMultiThreaded>;

TEST(DelegateMultiThreaded, FiringBindingAndUnbindingFromManyThreads) {
    MtDelegate d;
    Counter fixed;
    d += MakeDelegate(&fixed, &Counter::On);
    // These are the counters the churn threads bind and unbind while other threads fire; fixed
    // stays bound throughout.
    std::vector<Counter> churn(4);
    constexpr int kFires = 3000;
    std::atomic<bool> stop{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kFires; ++i)
                d(i);
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            int n = 0;
            while (!stop.load()) {
                // Thread 0 starts at counter 0 and thread 1 at counter 2, then each steps through
                // all four, so at times both threads work on the same counter.
                Counter& c = churn[(t * 2 + n++) % churn.size()];
                d += MakeDelegate(&c, &Counter::On);
                MtDelegate copy(d);  // copies race with the firings too
                (void)copy.IsMulticast();
                d -= MakeDelegate(&c, &Counter::On);
            }
        });
    for (int t = 0; t < 3; ++t)
        threads[t].join();
    // stop is set only after every firing thread has joined, so the binding churn overlaps all of
    // the firings.
    stop.store(true);
    for (size_t t = 3; t < threads.size(); ++t)
        threads[t].join();
    // Each of the three firing threads reaches fixed kFires times: 3 × 3000 = 9000.
    EXPECT_EQ(fixed.calls.load(), 3 * kFires);
    // Every churn binding was unbound again, so only fixed is left.
    EXPECT_FALSE(d.IsMulticast());
}

TEST(DelegateMultiThreaded, ListenerUnbindsItselfWhileOtherThreadsFire) {
    MtDelegate d;
    struct OneShot {
        MtDelegate* d;
        std::atomic<int> calls{0};
        int On(int) {
            calls.fetch_add(1);
            *d -= MakeDelegate(this, &OneShot::On);
            return 0;
        }
    };
    // Fifty listeners, bound after fixed, each unbind themselves on their first call.
    std::vector<OneShot> shots(50);
    Counter fixed;
    d += MakeDelegate(&fixed, &Counter::On);
    for (auto& s : shots) {
        s.d = &d;
        d += MakeDelegate(&s, &OneShot::On);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                d(i);
        });
    for (auto& t : threads)
        t.join();
    for (auto& s : shots)
        EXPECT_EQ(s.calls.load(), 1);  // each ran once, then was gone for every thread
    // Four threads each fire 200 times and fixed answers every firing: 4 × 200 = 800.
    EXPECT_EQ(fixed.calls.load(), 800);
    EXPECT_FALSE(d.IsMulticast());
}

TEST(DelegateMultiThreaded, ListenerMayBindAndFireOnItsOwnThread) {
    MtDelegate d;
    Counter late;
    struct Reentrant {
        MtDelegate* d;
        Counter* late;
        int On(int depth) {
            if (depth == 0) {
                *d += MakeDelegate(late, &Counter::On);
                // Firing again from inside a listener on the same thread is allowed, and the outer
                // firing returns whatever the inner firing returns.
                return (*d)(1);
            }
            return 5;
        }
    } r{&d, &late};
    d += MakeDelegate(&r, &Reentrant::On);
    // Inner firing: r returns 5 and late (newest) returns 1.
    EXPECT_EQ(d(0), 1);
    // late ran once, in the inner firing only, because the outer firing began before late was
    // bound.
    EXPECT_EQ(late.calls.load(), 1);
}

}  // namespace
