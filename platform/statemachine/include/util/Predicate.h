#pragma once
// Guards of transitions: a transition is taken when its predicate accepts the
// event offered to its machine.
namespace Util {

class Event;
class StateMachine;

class IPredicate {
public:
    virtual ~IPredicate() = default;
    // event may be null. Runs on the thread that runs MachineSet::process.
    virtual bool operator()(const Event* event, const StateMachine& machine) const = 0;
};

}  // namespace Util
