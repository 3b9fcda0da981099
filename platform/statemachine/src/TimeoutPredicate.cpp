/*
 * Accepts only a TimeoutEvent aimed at this very machine, of the predicate's type, for the state
 * that is still current. Anything else, null included, is refused.
 */
#include "util/TimeoutPredicate.h"

#include "util/StateMachine.h"

namespace Util {

bool TimeoutPredicate::operator()(const Event* event, const StateMachine& machine) const {
    const auto* timeout = dynamic_cast<const TimeoutEvent*>(event);
    return timeout && machine.type() == *m_type && timeout->target() == &machine &&
           timeout->state() == machine.currentState();
}

}  // namespace Util
