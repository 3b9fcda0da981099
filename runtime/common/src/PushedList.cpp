#include "PushedList.h"

namespace IAPP_msgqueue {

// Appends only ever push onto the top and TakeAll only ever takes the whole
// list, so no thread reads a link another may be taking: there is no
// reuse (ABA) hazard, and the links need no atomic fields of their own.
void PushedList::Append(QueueLink* link) {
    QueueLink* top = m_newest.load(std::memory_order_relaxed);
    do {
        link->next = top;
    } while (!m_newest.compare_exchange_weak(top, link, std::memory_order_seq_cst, std::memory_order_relaxed));
}

PushedList::Chain PushedList::TakeAll() {
    Chain chain;
    if (!m_newest.load(std::memory_order_relaxed))
        return chain;
    QueueLink* newest = m_newest.exchange(nullptr, std::memory_order_acquire);
    chain.newest = newest;
    // Turned around, oldest first: the one walk over links the pushing threads
    // wrote.
    while (newest) {
        QueueLink* older = newest->next;
        newest->next = chain.oldest;
        chain.oldest = newest;
        newest = older;
        ++chain.count;
    }
    return chain;
}

}  // namespace IAPP_msgqueue
