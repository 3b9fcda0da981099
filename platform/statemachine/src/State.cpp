/*
 * Keeps a state linked to its machine and transitions. The constructor registers with the machine,
 * and the destructor unregisters, clearing the machine's current or meta pointer when it points
 * here.
 */
#include "util/State.h"

#include "util/StateMachine.h"

#include <algorithm>

namespace Util {

State::State(StateMachine& machine, std::string name, int64_t timeoutMs)
    : m_machine(&machine), m_name(std::move(name)), m_timeout(timeoutMs) {
    machine.addState(this);
}

State::~State() { m_machine->removeState(this); }

void State::addTransition(Transition* transition) { m_transitions.push_back(transition); }

void State::removeTransition(Transition* transition) {
    m_transitions.erase(std::remove(m_transitions.begin(), m_transitions.end(), transition), m_transitions.end());
}

}  // namespace Util
