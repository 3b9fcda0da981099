/*
 * Links a transition into its from-state's list on construction and out of it on destruction, and
 * owns its predicate. A transition with a null predicate never accepts any event.
 */
#include "util/Transition.h"

#include "util/State.h"

namespace Util {

Transition::Transition(State& from, std::string name, State& to, IPredicate* predicate)
    : m_from(&from), m_name(std::move(name)), m_to(&to), m_predicate(predicate) {
    from.addTransition(this);
}

Transition::~Transition() { m_from->removeTransition(this); }

bool Transition::accepts(const Event* event, const StateMachine& machine) const {
    return m_predicate && (*m_predicate)(event, machine);
}

}  // namespace Util
