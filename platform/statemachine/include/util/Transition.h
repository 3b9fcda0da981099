#pragma once
// A transition from one state to another (or to itself), taken when its
// predicate accepts the event offered to the machine. A transition is made as a
// member of its machine, after its states, and registers itself with its
// from-state.
#include "util/Callback.h"
#include "util/Predicate.h"

#include <memory>
#include <string>

namespace Util {

class Event;
class State;
class StateMachine;

class Transition {
public:
    // Fired when the transition is taken, on the thread that runs
    // MachineSet::process, after the from-state's exit and before the
    // to-state's entry: (machine, from, transition, the event or null, to).
    using TransitionCallback = Callback<void(StateMachine*, State*, Transition*, Event*, State*)>;

    // predicate: made on the heap for this transition alone; the transition owns it.
    Transition(State& from, std::string name, State& to, IPredicate* predicate);
    ~Transition();
    Transition(const Transition&) = delete;
    Transition& operator=(const Transition&) = delete;

    const std::string& name() const { return m_name; }
    State& from() const { return *m_from; }
    State& to() const { return *m_to; }
    bool accepts(const Event* event, const StateMachine& machine) const;

    TransitionCallback OnTransition;

private:
    State* m_from;
    std::string m_name;
    State* m_to;
    std::unique_ptr<IPredicate> m_predicate;
};

}  // namespace Util
