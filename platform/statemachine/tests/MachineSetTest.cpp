// Queueing and delivery of Util::MachineSet: order, passes, machines leaving the
// set, action machines, and enqueueing from many threads.
#include "util/StateMachine.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

Util::MachineType g_type("SetTest");

class CountedEvent : public Util::Event {
public:
    CountedEvent(Util::MachineBase& m, int producer, int seq, std::atomic<int>* alive = nullptr)
        : Util::Event(m), producer(producer), seq(seq), alive(alive) {
        if (alive)
            ++*alive;
    }
    ~CountedEvent() override {
        if (alive)
            --*alive;
    }
    int producer, seq;
    std::atomic<int>* alive;
};

class Collector {
public:
    // Copies: an event is freed once its pass is over.
    void onAction(Util::ActionMachine*, Util::Event* e) {
        auto* ev = static_cast<CountedEvent*>(e);
        seen.emplace_back(ev->producer, ev->seq);
    }
    std::vector<std::pair<int, int>> seen;
};

TEST(MachineSetTest, DeliversInOrderOnlyWhatWasQueuedWhenThePassBegan) {
    Util::ActionMachine actions(g_type, "actions");
    Util::MachineSet set;
    set.addMachine(&actions);
    std::vector<int> seen;
    struct Relay {
        Util::MachineSet* set;
        Util::ActionMachine* machine;
        std::vector<int>* seen;
        void on(Util::ActionMachine*, Util::Event* e) {
            const int seq = static_cast<CountedEvent*>(e)->seq;
            seen->push_back(seq);
            if (seq == 1)  // a follow-up queued during the pass
                set->enqueue(boost::make_shared<CountedEvent>(*machine, 0, 3));
        }
    } relay{&set, &actions, &seen};
    actions.OnAction.set(std::bind_front(&Relay::on, &relay));
    set.enqueue(boost::make_shared<CountedEvent>(actions, 0, 1));
    set.enqueue(boost::make_shared<CountedEvent>(actions, 0, 2));
    set.process();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    ASSERT_EQ(set.pending().size(), 1u);
    set.process();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(set.pending().empty());
}

TEST(MachineSetTest, EventsForAMachineThatLeftAreDroppedAndFreed) {
    std::atomic<int> alive{0};
    Util::ActionMachine a(g_type, "a"), b(g_type, "b");
    Collector ca, cb;
    a.OnAction.set(std::bind_front(&Collector::onAction, &ca));
    b.OnAction.set(std::bind_front(&Collector::onAction, &cb));
    Util::MachineSet set;
    set.addMachine(&a);
    set.addMachine(&b);
    set.enqueue(boost::make_shared<CountedEvent>(a, 0, 1, &alive));
    set.enqueue(boost::make_shared<CountedEvent>(b, 0, 2, &alive));
    set.removeMachine(&b);
    EXPECT_EQ(alive.load(), 1) << "b's event went with b";
    set.process();
    EXPECT_EQ(ca.seen.size(), 1u);
    EXPECT_TRUE(cb.seen.empty());
    EXPECT_EQ(alive.load(), 0);

    Util::ActionMachine outsider(g_type, "outsider");
    set.enqueue(boost::make_shared<CountedEvent>(outsider, 0, 3, &alive));
    set.process();
    EXPECT_EQ(alive.load(), 0) << "an event for a machine outside the set is dropped";
    set.enqueue(nullptr);
    set.process();
}

TEST(MachineSetTest, DiscardPendingFreesWhatWasQueued) {
    std::atomic<int> alive{0};
    Util::ActionMachine a(g_type, "a");
    Util::MachineSet set;
    set.addMachine(&a);
    set.enqueue(boost::make_shared<CountedEvent>(a, 0, 1, &alive));
    set.discardPending();
    EXPECT_EQ(alive.load(), 0);
    {
        Util::MachineSet dying;
        dying.enqueue(boost::make_shared<CountedEvent>(a, 0, 1, &alive));
    }
    EXPECT_EQ(alive.load(), 0);
}

// Producers on four threads while the owner keeps processing: every event
// arrives once, and each producer's events keep their order.
TEST(MachineSetTest, EnqueueFromManyThreadsKeepsEachProducersOrder) {
    Util::ActionMachine a(g_type, "a");
    Collector c;
    a.OnAction.set(std::bind_front(&Collector::onAction, &c));
    Util::MachineSet set;
    set.addMachine(&a);
    constexpr int kProducers = 4, kEach = 2000;
    std::vector<int> last(kProducers, 0);
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kEach; ++i)
                set.enqueue(boost::make_shared<CountedEvent>(a, p, i));
            ++done;
        });
    size_t checked = 0;
    bool ordered = true;
    auto check = [&] {
        for (; checked < c.seen.size(); ++checked) {
            const auto [producer, seq] = c.seen[checked];
            ordered = ordered && seq == last[producer] + 1;
            last[producer] = seq;
        }
        c.seen.clear();
        checked = 0;
    };
    while (done.load() < kProducers) {
        set.process();
        check();
    }
    for (auto& t : producers)
        t.join();
    set.process();
    check();
    EXPECT_TRUE(ordered);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(last[p], kEach);
}

}  // namespace

namespace {

// The work listener: called on the enqueueing thread when an event lands in an
// empty queue (not for each event of a backlog), again once a pass has taken
// the queue, and never after it is cleared.
TEST(MachineSetTest, TheWorkListenerIsToldWhenTheQueueStopsBeingEmpty) {
    Util::ActionMachine actions(g_type, "actions");
    Util::MachineSet set;
    set.addMachine(&actions);
    std::atomic<int> calls{0};
    std::thread::id caller;
    set.setWorkListener([&] {
        ++calls;
        caller = std::this_thread::get_id();
    });

    std::thread producer([&] {
        set.enqueue(boost::make_shared<CountedEvent>(actions, 1, 1));
        set.enqueue(boost::make_shared<CountedEvent>(actions, 1, 2));
    });
    const std::thread::id producerId = producer.get_id();
    producer.join();
    EXPECT_EQ(calls.load(), 1) << "the second event joined a waiting queue";
    EXPECT_EQ(caller, producerId);

    set.enqueue(boost::shared_ptr<Util::Event>());
    EXPECT_EQ(calls.load(), 1) << "a null event is not work";

    set.process();
    set.enqueue(boost::make_shared<CountedEvent>(actions, 0, 3));
    EXPECT_EQ(calls.load(), 2) << "the pass emptied the queue";

    set.discardPending();
    set.setWorkListener(nullptr);
    set.enqueue(boost::make_shared<CountedEvent>(actions, 0, 4));
    EXPECT_EQ(calls.load(), 2);
}

// Many producers, a pass running beside them: every event that a pass did not
// take is still covered by a call made after it was queued, so a driver that
// runs a pass per call leaves nothing behind.
TEST(MachineSetTest, NoEventIsLeftWithoutAWakeUpUnderContention) {
    Util::ActionMachine actions(g_type, "actions");
    Util::MachineSet set;
    set.addMachine(&actions);
    Collector collector;
    actions.OnAction.set(std::bind_front(&Collector::onAction, &collector));
    std::atomic<int> wakeUps{0};
    set.setWorkListener([&] { ++wakeUps; });

    constexpr int kProducers = 4, kEach = 500;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                set.enqueue(boost::make_shared<CountedEvent>(actions, p, i));
            ++finished;
        });
    // The driver: a pass for each wake-up, and no pass without one; it stops
    // once the producers are done and every wake-up is answered.
    int answered = 0;
    for (;;) {
        const bool done = finished.load() == kProducers;  // read first: done covers every call
        if (answered < wakeUps.load()) {
            ++answered;
            set.process();
        } else if (done) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(collector.seen.size(), static_cast<size_t>(kProducers * kEach));
    EXPECT_TRUE(set.pending().empty());
}

}  // namespace
