#pragma once
// Util::Event: something that happened, meant for one machine of a MachineSet.
// Events are handed around as boost::shared_ptr<Util::Event>; the machine set
// delivers each to the machine it was made for, on the thread that runs
// MachineSet::process.
#include <ostream>
#include <string>

namespace Util {

class MachineBase;

class Event {
public:
    // target: the machine the event is meant for; not owned. An event whose
    // machine has left the set is dropped undelivered.
    explicit Event(MachineBase& target) : m_target(&target) {}
    virtual ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    MachineBase* target() const { return m_target; }
    // The text the log writes for this event.
    virtual std::string toString() const { return "Util::Event"; }

private:
    MachineBase* m_target;
};

inline std::ostream& operator<<(std::ostream& out, const Event& event) { return out << event.toString(); }

}  // namespace Util
