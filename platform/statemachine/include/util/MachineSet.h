#pragma once
// Util::MachineSet: the event queue and driver of a group of machines.
//
// Threads: enqueue may be called from any thread and keeps the order of
// enqueueing. process, addMachine and removeMachine run on one thread, the one
// that drives the machines (in the client: the user-interface thread); every
// transition, entry and exit notification runs there, inside process.
#include "util/Event.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace Util {

class MachineBase;

class MachineSet {
public:
    // Milliseconds of a monotonic clock; the default is Util::TimeUtil::getTimeMs.
    using Clock = std::function<uint64_t()>;

    MachineSet();
    explicit MachineSet(Clock clock);
    ~MachineSet();
    MachineSet(const MachineSet&) = delete;
    MachineSet& operator=(const MachineSet&) = delete;

    // Replaces the clock (tests drive time-outs with their own).
    void setClock(Clock clock);
    uint64_t now() const;

    // The set does not own its machines; a machine leaves before it dies.
    // Removing a machine drops the events queued for it.
    void addMachine(MachineBase* machine);
    void removeMachine(MachineBase* machine);
    bool contains(const MachineBase* machine) const;

    // Any thread. A null event is ignored.
    void enqueue(const boost::shared_ptr<Event>& event);

    // One pass: delivers, in order, the events queued when the pass began to the
    // machines they are meant for (events for a machine outside the set are
    // dropped), then lets every machine act on its time-outs. Events enqueued
    // during the pass wait for the next one.
    void process();

    // The events waiting for the next pass, oldest first.
    std::vector<boost::shared_ptr<Event>> pending() const;
    // Drops every waiting event undelivered.
    void discardPending();

private:
    Clock m_clock;
    std::vector<MachineBase*> m_machines;  // process thread only

    mutable std::mutex m_queueLock;  // guards m_queue
    std::deque<boost::shared_ptr<Event>> m_queue;
};

}  // namespace Util
