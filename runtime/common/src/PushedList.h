#pragma once
// PushedList: a list of links that any number of threads append to without a
// lock and that is taken over whole, oldest first. Internal to the common
// library (the message queue's incoming side).
//
// Threads: Append and TakeAll from any thread. An append is one
// compare-and-swap: it never waits for another thread, and once it has returned
// its link is in the list for the next TakeAll. Order is the order of those
// compare-and-swaps, so each thread's links come out in the order it appended
// them.
#include <atomic>
#include <cstddef>

namespace IAPP_msgqueue {

struct QueueLink {
    QueueLink* next = nullptr;
};

class PushedList {
public:
    PushedList() = default;
    PushedList(const PushedList&) = delete;
    PushedList& operator=(const PushedList&) = delete;

    // The link is the list's until TakeAll hands it back.
    void Append(QueueLink* link);

    // Every link appended so far, unlinked and the caller's again.
    struct Chain {
        QueueLink* oldest = nullptr;
        QueueLink* newest = nullptr;
        size_t count = 0;
    };
    Chain TakeAll();

    // Sequentially consistent with Append's compare-and-swap.
    bool Empty() const { return m_newest.load() == nullptr; }

private:
    // Newest first; written by every append.
    alignas(64) std::atomic<QueueLink*> m_newest{nullptr};
};

}  // namespace IAPP_msgqueue
