#pragma once
// Util::MachineSet: the event queue and driver of a group of machines.
//
// Threads: enqueue may be called from any thread and keeps the order of
// enqueueing. process, addMachine and removeMachine run on one thread, the one
// that drives the machines (in the client: the user-interface thread); every
// transition, entry and exit notification runs there, inside process.
//
// A driver need not poll: the work listener says when an event arrives, and
// nextDeadline says when the machines' time-outs want the next pass.
#include "util/Callback.h"
#include "util/Event.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace Util {

class MachineBase;

class MachineSet {
public:
    // Milliseconds of a monotonic clock; the default is Util::TimeUtil::getTimeMs.
    using Clock = std::function<uint64_t()>;
    using WorkListener = Callback<void()>::Listener;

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

    // Any thread. The listener is called on the enqueueing thread, after the
    // event is queued, whenever an event lands in an empty queue (so at least
    // once before each pass that has events to deliver). It runs under the
    // set's listener lock: it must be quick and must not call back into the set
    // (the client's driver only writes to a wake-up handle). Once
    // setWorkListener returns, the previous listener is not running and is not
    // called again. An empty listener clears it.
    void setWorkListener(WorkListener listener);

    // Process thread. The time on the set's clock at which the next pass has a
    // time-out to act on (a value at or before now(): the next pass is due at
    // once); none when no machine waits for one. Changes only through a pass
    // or through the machines' own set-up, so a driver asks after each pass.
    std::optional<uint64_t> nextDeadline() const;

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

    // Guards m_workArrived; held while the listener runs. Never taken together
    // with m_queueLock.
    std::mutex m_listenerLock;
    Callback<void()> m_workArrived;
};

}  // namespace Util
