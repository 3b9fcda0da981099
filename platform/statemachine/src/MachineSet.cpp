/*
 * Queues events from any thread under one lock and delivers them on the process thread in batches.
 * process swaps the whole queue out, so events enqueued during a pass wait for the next one. The
 * work listener fires only when the queue goes from empty to non-empty, under its own lock and
 * outside the queue lock. Membership is a plain vector touched only on the process thread, and
 * removing a machine also strips its queued events. The set's deadline is the earliest of its
 * machines' own.
 */
#include "util/MachineSet.h"

#include "util/Log.h"
#include "util/MachineBase.h"
#include "util/System.h"

#include <algorithm>

namespace Util {

MachineSet::MachineSet() : MachineSet(Clock()) {}

MachineSet::MachineSet(Clock clock) { setClock(std::move(clock)); }

MachineSet::~MachineSet() = default;

void MachineSet::setClock(Clock clock) {
    // An empty Clock falls back to the system millisecond clock, so m_clock is never empty and
    // now() can always call it.
    m_clock = clock ? std::move(clock) : Clock([] { return TimeUtil::getTimeMs(); });
}

uint64_t MachineSet::now() const { return m_clock(); }

void MachineSet::addMachine(MachineBase* machine) {
    if (machine && !contains(machine))
        m_machines.push_back(machine);
}

void MachineSet::removeMachine(MachineBase* machine) {
    m_machines.erase(std::remove(m_machines.begin(), m_machines.end(), machine), m_machines.end());
    std::deque<boost::shared_ptr<Event>> dropped;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        // e is never null here because enqueue refuses null events. The stable partition keeps the
        // surviving events in their enqueue order.
        auto keep = std::stable_partition(m_queue.begin(), m_queue.end(),
                                          [machine](const boost::shared_ptr<Event>& e) { return e->target() != machine; });
        dropped.assign(std::make_move_iterator(keep), std::make_move_iterator(m_queue.end()));
        m_queue.erase(keep, m_queue.end());
    }
    // The dropped events go here, outside the lock: their destructors may free
    // what they carry.
}

bool MachineSet::contains(const MachineBase* machine) const {
    return std::find(m_machines.begin(), m_machines.end(), machine) != m_machines.end();
}

void MachineSet::enqueue(const boost::shared_ptr<Event>& event) {
    if (!event)
        return;
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        // Only the enqueue that finds the queue empty calls the listener. Two back-to-back
        // enqueues make one call, and the first enqueue after a pass has swapped the queue out
        // makes another.
        wasEmpty = m_queue.empty();
        m_queue.push_back(event);
    }
    // Outside the queue lock: a pass that swaps the queue out meanwhile at worst
    // makes this call wake a pass with nothing left to do.
    if (wasEmpty) {
        std::lock_guard<std::mutex> hold(m_listenerLock);
        m_workArrived();
    }
}

void MachineSet::setWorkListener(WorkListener listener) {
    std::lock_guard<std::mutex> hold(m_listenerLock);
    m_workArrived.set(std::move(listener));
}

std::optional<uint64_t> MachineSet::nextDeadline() const {
    std::optional<uint64_t> earliest;
    for (const MachineBase* machine : m_machines) {
        const std::optional<uint64_t> due = machine->nextDeadline();
        // Machines with nothing to wait for are skipped. A machine returning 0, a start state not
        // yet timed, makes the result 0, which is due at once.
        if (due && (!earliest || *due < *earliest))
            earliest = due;
    }
    return earliest;
}

void MachineSet::process() {
    std::deque<boost::shared_ptr<Event>> batch;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        // Events enqueued after this swap land in the now-empty m_queue, and the first of them
        // calls the listener again.
        batch.swap(m_queue);
    }
    while (!batch.empty()) {
        boost::shared_ptr<Event> event = std::move(batch.front());
        batch.pop_front();
        MachineBase* target = event->target();
        // Membership is checked for each event because a handler may remove a machine mid-pass.
        // now() is read per event, so each handler sees the current clock.
        if (!contains(target)) {
            TVR_LOG_DEBUG("StateMachine") << "MachineSet::process | dropped " << *event << ": its machine is not in the set";
            continue;
        }
        target->handle(*event, now());
    }
    // Iterating a copy lets onPass add or remove machines safely. Machines added during the loop
    // wait for the next pass, and the contains check skips any removed earlier in it.
    const std::vector<MachineBase*> machines = m_machines;
    for (MachineBase* machine : machines)
        if (contains(machine))
            machine->onPass(now());
}

std::vector<boost::shared_ptr<Event>> MachineSet::pending() const {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return std::vector<boost::shared_ptr<Event>>(m_queue.begin(), m_queue.end());
}

void MachineSet::discardPending() {
    // dropped is declared before the guard, so it is destroyed after the lock is released.
    std::deque<boost::shared_ptr<Event>> dropped;
    std::lock_guard<std::mutex> hold(m_queueLock);
    dropped.swap(m_queue);
}

}  // namespace Util
