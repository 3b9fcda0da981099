/*
 * Carries the state whose time-out ran out, aimed at its machine. toString adds the state's name
 * for the log.
 */
#include "util/TimeoutEvent.h"

#include "util/State.h"
#include "util/StateMachine.h"

namespace Util {

TimeoutEvent::TimeoutEvent(StateMachine& machine, const State& state) : Event(machine), m_state(&state) {}

std::string TimeoutEvent::toString() const { return "Util::TimeoutEvent::" + m_state->name(); }

}  // namespace Util
