#pragma once
// The event a MachineSet delivers to a state machine, once per entry, when the
// current state's time-out has run out. TimeoutPredicate accepts it.
#include "util/Event.h"

namespace Util {

class State;
class StateMachine;

class TimeoutEvent : public Event {
public:
    TimeoutEvent(StateMachine& machine, const State& state);
    // The state whose time-out ran out.
    const State* state() const { return m_state; }
    std::string toString() const override;

private:
    const State* m_state;
};

}  // namespace Util
