// The message queue under many pushing threads, with dispatch on one thread; also
// run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "comm/MsgQueue.h"

using IAPP_msgqueue::CMsgQueue;
using IAPP_msgqueue::IMsgCallBack;
using IAPP_msgqueue::TMSGDATA;

namespace {

// One posted message: how often its parameter callback was called each way.
struct Slot {
    std::atomic<int> accepted{0};
    std::atomic<int> released{0};
    std::atomic<int> releasedBeforeAccept{0};
    int pushResult = -1;  // written by the posting thread only
};

// param1 holds a heap payload that the release call frees, as the request core's
// records are freed.
void SlotCallback(uint32_t, void*&, void*& param1, void*&, void*&, bool queued, void* context) {
    auto* slot = static_cast<Slot*>(context);
    if (queued) {
        slot->accepted.fetch_add(1);
    } else {
        if (slot->accepted.load() == 0)
            slot->releasedBeforeAccept.fetch_add(1);
        slot->released.fetch_add(1);
        delete static_cast<int*>(param1);
        param1 = nullptr;
    }
}

// Checks that each producer's messages arrive in the order it pushed them and
// that none is missing or repeated (param0: producer, param2: sequence number).
class SequenceChecker : public IMsgCallBack {
public:
    explicit SequenceChecker(int producers) : next(producers, 0) {}
    void OnMsg(const TMSGDATA* msg) override {
        const auto producer = reinterpret_cast<intptr_t>(msg->param0);
        const auto seq = reinterpret_cast<intptr_t>(msg->param2);
        if (next.at(producer) != seq)
            ++outOfOrder;
        next.at(producer) = seq + 1;
        if (*static_cast<int*>(msg->param1) != static_cast<int>(seq))
            ++badPayload;
        ++dispatched;
    }
    std::vector<intptr_t> next;
    int outOfOrder = 0;
    int badPayload = 0;
    int dispatched = 0;
};

constexpr int kProducers = 8;
constexpr int kPerProducer = 2000;

TEST(MsgQueueThreads, EveryMessageOfManyProducersIsAcceptedAndReleasedOnce) {
    CMsgQueue queue;
    SequenceChecker checker(kProducers);
    queue.AddCallBack(&checker);
    std::vector<Slot> slots(kProducers * kPerProducer);
    std::atomic<int> finished{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                Slot& slot = slots[p * kPerProducer + i];
                slot.pushResult = queue.Push(901, reinterpret_cast<void*>(intptr_t{p}), new int(i),
                                             reinterpret_cast<void*>(intptr_t{i}), nullptr, &SlotCallback, &slot, 4);
            }
            finished.fetch_add(1);
        });
    }
    // Dispatch on this thread, as the user-interface thread does, while they push.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (finished.load() < kProducers || queue.CallMsgQueue(1) > 0) {
        if (queue.CallMsgQueue(1) == 0)
            std::this_thread::yield();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    for (auto& t : producers)
        t.join();
    while (queue.CallMsgQueue(1) > 0) {
    }

    EXPECT_EQ(checker.dispatched, kProducers * kPerProducer);
    EXPECT_EQ(checker.outOfOrder, 0);
    EXPECT_EQ(checker.badPayload, 0);
    for (const Slot& slot : slots) {
        ASSERT_EQ(slot.pushResult, 1);
        ASSERT_EQ(slot.accepted.load(), 1);
        ASSERT_EQ(slot.released.load(), 1);
        ASSERT_EQ(slot.releasedBeforeAccept.load(), 0);
    }
}

// Stop and Start race with the pushes: an accepted push is accepted and released
// exactly once, a refused one calls nothing (the poster frees its payload), and
// once Stop has returned no push is accepted.
TEST(MsgQueueThreads, StopAndStartRaceWithPushesWithoutLosingOrLeaking) {
    CMsgQueue queue;
    constexpr int kPerThread = 3000;
    std::vector<Slot> slots(kProducers * kPerThread);
    std::vector<char> pushedAfterFinalStop(slots.size(), 0);
    std::atomic<bool> finalStop{false};
    std::atomic<bool> go{false};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                const size_t n = p * kPerThread + i;
                Slot& slot = slots[n];
                pushedAfterFinalStop[n] = finalStop.load() ? 1 : 0;
                auto* payload = new int(i);
                slot.pushResult = queue.Push(100, nullptr, payload, nullptr, nullptr, &SlotCallback, &slot, 5);
                if (slot.pushResult == 0)
                    delete payload;  // refused: the poster still owns it
            }
        });
    }
    std::thread controller([&] {
        go.store(true);
        for (int k = 0; k < 200; ++k) {
            queue.Stop();
            std::this_thread::yield();
            queue.Start();
            std::this_thread::yield();
        }
        queue.Stop();
        finalStop.store(true);
    });
    std::thread drainer([&] {
        while (!finalStop.load())
            if (queue.CallMsgQueue(4) == 0)
                std::this_thread::yield();
    });
    controller.join();
    drainer.join();
    for (auto& t : producers)
        t.join();
    while (queue.CallMsgQueue(1) > 0) {  // a stopped queue still dispatches
    }

    int accepted = 0;
    for (size_t n = 0; n < slots.size(); ++n) {
        const Slot& slot = slots[n];
        if (slot.pushResult == 1) {
            ++accepted;
            ASSERT_EQ(slot.accepted.load(), 1);
            ASSERT_EQ(slot.released.load(), 1);
            ASSERT_FALSE(pushedAfterFinalStop[n]) << "accepted after Stop returned";
        } else {
            ASSERT_EQ(slot.pushResult, 0);
            ASSERT_EQ(slot.accepted.load(), 0);
            ASSERT_EQ(slot.released.load(), 0);
        }
    }
    RecordProperty("accepted", accepted);
}

// The readiness handle wakes a waiting thread for messages pushed on others.
TEST(MsgQueueThreads, HandleWakesAWaitingDispatcher) {
    CMsgQueue queue;
    SequenceChecker checker(kProducers);
    queue.AddCallBack(&checker);
    const int fd = queue.getHandle();
    ASSERT_GE(fd, 0);
    constexpr int kEach = 500;
    std::vector<Slot> slots(kProducers * kEach);

    std::thread dispatcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (checker.dispatched < kProducers * kEach && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) != 1)
                continue;
            uint64_t value;
            (void)!::read(fd, &value, sizeof value);
            while (queue.CallMsgQueue(1) > 0) {
            }
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                queue.Push(902, reinterpret_cast<void*>(intptr_t{p}), new int(i), reinterpret_cast<void*>(intptr_t{i}),
                           nullptr, &SlotCallback, &slots[p * kEach + i], 4);
        });
    for (auto& t : producers)
        t.join();
    dispatcher.join();
    EXPECT_EQ(checker.dispatched, kProducers * kEach);
    EXPECT_EQ(checker.outOfOrder, 0);
    for (const Slot& slot : slots)
        ASSERT_EQ(slot.released.load(), 1);
}

// Starts kProducers threads that each push `each` messages for the
// SequenceChecker (param0: producer, param1: a heap payload, param2: sequence
// number), each with its slot; started and finished count the threads.
std::vector<std::thread> StartProducers(CMsgQueue& queue, uint32_t hcode, int each, std::vector<Slot>& slots,
                                        std::atomic<int>& started, std::atomic<int>& finished) {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, hcode, each, p] {
            started.fetch_add(1);
            for (int i = 0; i < each; ++i) {
                Slot& slot = slots[p * each + i];
                slot.pushResult = queue.Push(hcode, reinterpret_cast<void*>(intptr_t{p}), new int(i),
                                             reinterpret_cast<void*>(intptr_t{i}), nullptr, &SlotCallback, &slot, 4);
            }
            finished.fetch_add(1);
        });
    return producers;
}

// The producers' messages go to a sequence checker, the meddler's (hcode 7) are
// counted apart.
class SplitBySender : public IMsgCallBack {
public:
    explicit SplitBySender(SequenceChecker& checker) : m_checker(checker) {}
    void OnMsg(const TMSGDATA* msg) override {
        if (msg->hcode == 7)
            ++sevens;
        else
            m_checker.OnMsg(msg);
    }
    int sevens = 0;

private:
    SequenceChecker& m_checker;
};

// Pop, front insertion and removal take the pushed records over from other
// threads while the producers push: each producer's messages still arrive in
// its order, each accepted message is released once, a popped record is
// never dispatched or released, and the fronted ones are all dispatched.
TEST(MsgQueueThreads, PopFrontAndRemoveAllRaceWithPushes) {
    CMsgQueue queue;
    SequenceChecker checker(kProducers);
    SplitBySender split(checker);
    queue.AddCallBack(&split);
    constexpr int kEach = 1500;
    std::vector<Slot> slots(kProducers * kEach);
    std::atomic<int> started{0}, finished{0};
    std::vector<std::thread> producers = StartProducers(queue, 901, kEach, slots, started, finished);

    // Its own records, pushed and popped back, and messages put at the front,
    // which the checker does not follow (hcode 7).
    constexpr int kRounds = 400;
    int popped = 0;
    std::atomic<int> fronted{0};
    std::thread meddler([&] {
        for (int k = 0; k < kRounds; ++k) {
            auto* mine = new TMSGDATA{7, nullptr, nullptr, nullptr, nullptr, nullptr, 4, nullptr};
            ASSERT_EQ(queue.Push(mine), 1);
            if (queue.Pop(mine) == 1) {
                ++popped;
                delete mine;  // the caller's again
            }
            if (queue.Front(7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4) == 1)
                fronted.fetch_add(1);
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int turn = 0; finished.load() < kProducers || queue.CallMsgQueue(1) > 0; ++turn) {
        if (turn % 50 == 0)
            queue.RemoveAll(true);  // dispatches, in order, what it takes
        else if (queue.CallMsgQueue(3) == 0)
            std::this_thread::yield();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    meddler.join();
    for (auto& t : producers)
        t.join();
    queue.RemoveAll(true);

    EXPECT_EQ(checker.dispatched, kProducers * kEach);
    EXPECT_EQ(checker.outOfOrder, 0);
    EXPECT_EQ(checker.badPayload, 0);
    for (const Slot& slot : slots) {
        ASSERT_EQ(slot.accepted.load(), 1);
        ASSERT_EQ(slot.released.load(), 1);
    }
    // Every own record was either popped back or dispatched, never both.
    EXPECT_EQ(split.sevens, (kRounds - popped) + fronted.load());
    EXPECT_EQ(fronted.load(), kRounds);
}

// The handle made while producers already push: every message is still woken
// for. A drain after a long wait that finds messages would mean a push was
// linked without the handle being signalled for it.
TEST(MsgQueueThreads, HandleMadeWhilePushingMissesNoWakeUp) {
    CMsgQueue queue;
    SequenceChecker checker(kProducers);
    queue.AddCallBack(&checker);
    constexpr int kEach = 500;
    std::vector<Slot> slots(kProducers * kEach);
    std::atomic<int> started{0}, finished{0};
    std::vector<std::thread> producers = StartProducers(queue, 902, kEach, slots, started, finished);
    while (started.load() < kProducers)
        std::this_thread::yield();
    const int fd = queue.getHandle();
    ASSERT_GE(fd, 0);

    int missedWakeUps = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (checker.dispatched < kProducers * kEach && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const bool woken = ::poll(&p, 1, 5000) == 1;
        if (woken) {
            uint64_t value;
            (void)!::read(fd, &value, sizeof value);
        }
        const int before = checker.dispatched;
        while (queue.CallMsgQueue(1) > 0) {
        }
        if (!woken && checker.dispatched != before)
            ++missedWakeUps;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(checker.dispatched, kProducers * kEach);
    EXPECT_EQ(checker.outOfOrder, 0);
    EXPECT_EQ(missedWakeUps, 0);
    for (const Slot& slot : slots)
        ASSERT_EQ(slot.released.load(), 1);
}

}  // namespace
