/*
 * handle offers an event to the current state's transitions, then to the meta state's. take fires
 * exit, transition and entry callbacks and restarts the time-out clock. onPass fixes the start
 * state's entry time lazily and, once the time-out has run out, feeds a TimeoutEvent straight
 * through handle without the set's queue. m_enteredKnown, m_enteredAt and m_timeoutDelivered
 * together track one entry of the current state.
 */
#include "util/StateMachine.h"

#include "util/Log.h"

#include <algorithm>

namespace Util {
namespace {
constexpr const char* kLog = "StateMachine";
}

StateMachine::StateMachine(const MachineType& type, std::string name) : MachineBase(type, std::move(name)) {}

StateMachine::~StateMachine() = default;

void StateMachine::removeState(State* state) {
    m_states.erase(std::remove(m_states.begin(), m_states.end(), state), m_states.end());
    if (m_current == state)
        m_current = nullptr;
    if (m_meta == state)
        m_meta = nullptr;
}

void StateMachine::setStartState(State& state) {
    m_current = &state;
    m_enteredKnown = false;
    m_timeoutDelivered = false;
}

void StateMachine::setMetaState(State& state) { m_meta = &state; }

bool StateMachine::handle(Event& event, uint64_t nowMs) {
    if (!m_current)
        return false;
    if (offer(*m_current, event, nowMs))
        return true;
    // The inequality avoids offering the same transitions twice while the machine sits in its meta
    // state.
    if (m_meta && m_meta != m_current && offer(*m_meta, event, nowMs))
        return true;
    TVR_LOG_TRACE(kLog) << "StateMachine::handle | " << name() << " | no transition of " << m_current->name()
                        << " takes " << event;
    return false;
}

bool StateMachine::offer(State& from, Event& event, uint64_t nowMs) {
    for (Transition* transition : from.transitions()) {
        if (transition->accepts(&event, *this)) {
            take(*transition, &event, nowMs);
            return true;
        }
    }
    return false;
}

void StateMachine::take(Transition& transition, Event* event, uint64_t nowMs) {
    State& from = transition.from();
    State& to = transition.to();
    TVR_LOG_DEBUG(kLog) << "StateMachine::take | " << name() << " | " << transition.name() << " : " << from.name()
                        << " -> " << to.name();
    from.OnExit(this, &from);
    transition.OnTransition(this, &from, &transition, event, &to);
    // OnExit and OnTransition run while from is still current. Clearing m_timeoutDelivered re-arms
    // the time-out, also on a self-transition.
    m_current = &to;
    m_enteredKnown = true;
    m_enteredAt = nowMs;
    m_timeoutDelivered = false;
    to.OnEnter(this, &to);
}

void StateMachine::onPass(uint64_t nowMs) {
    if (!m_current)
        return;
    // setStartState has no clock, so the first pass stands in as the start state's entry time.
    if (!m_enteredKnown) {
        m_enteredKnown = true;
        m_enteredAt = nowMs;
    }
    const int64_t timeout = m_current->timeout();
    // nowMs < m_enteredAt guards the unsigned subtraction if the clock steps back. For example,
    // with timeout 500 entered at 1000, a pass at 1400 returns and one at 1500 delivers.
    if (timeout <= 0 || m_timeoutDelivered || nowMs < m_enteredAt ||
        nowMs - m_enteredAt < static_cast<uint64_t>(timeout))
        return;
    // Set before handle so an unaccepted time-out is not offered again this entry. A transition
    // taken inside handle clears it for the new entry.
    m_timeoutDelivered = true;
    TimeoutEvent expired(*this, *m_current);
    TVR_LOG_DEBUG(kLog) << "StateMachine::onPass | " << name() << " | time-out of " << m_current->name();
    handle(expired, nowMs);
}

std::optional<uint64_t> StateMachine::nextDeadline() const {
    if (!m_current || m_timeoutDelivered || m_current->timeout() <= 0)
        return std::nullopt;
    // The entry time of the start state is taken by the first pass.
    if (!m_enteredKnown)
        return 0;
    return m_enteredAt + static_cast<uint64_t>(m_current->timeout());
}

}  // namespace Util
