#pragma once
// Util::StateMachine: a machine of states and guarded transitions, driven by a
// MachineSet.
//
// Besides its current state a machine may have a meta state: every event is
// offered first to the transitions leaving the current state, in the order they
// were made, then to those leaving the meta state; the first transition whose
// predicate accepts is taken and no other. Taking a transition fires the
// from-state's OnExit, the transition's OnTransition, then makes the to-state
// current and fires its OnEnter. A transition out of the meta state leaves the
// meta state as it is; only setMetaState changes it.
//
// A state's time-out is measured on the set's clock from the moment it was
// entered; when it has run out, the next pass offers one TimeoutEvent.
//
// Threads: everything but construction runs on the thread of MachineSet::process.
#include "util/ActionMachine.h"
#include "util/Event.h"
#include "util/MachineBase.h"
#include "util/MachineSet.h"
#include "util/MachineType.h"
#include "util/Predicate.h"
#include "util/State.h"
#include "util/TimeoutEvent.h"
#include "util/TimeoutPredicate.h"
#include "util/Transition.h"

#include <vector>

namespace Util {

class StateMachine : public MachineBase {
public:
    StateMachine(const MachineType& type, std::string name);
    ~StateMachine() override;

    // The state the machine is in before any event; no entry notification fires.
    void setStartState(State& state);
    void setMetaState(State& state);
    State* currentState() const { return m_current; }
    State* metaState() const { return m_meta; }

    bool handle(Event& event, uint64_t nowMs) override;
    void onPass(uint64_t nowMs) override;
    // The current state's time-out, while it is still to be offered.
    std::optional<uint64_t> nextDeadline() const override;

private:
    friend class State;
    void addState(State* state) { m_states.push_back(state); }
    void removeState(State* state);

    bool offer(State& from, Event& event, uint64_t nowMs);
    void take(Transition& transition, Event* event, uint64_t nowMs);

    std::vector<State*> m_states;
    State* m_current = nullptr;
    State* m_meta = nullptr;
    bool m_enteredKnown = false;     // false until the first pass after setStartState
    uint64_t m_enteredAt = 0;        // when m_current was entered, on the set's clock
    bool m_timeoutDelivered = false; // the current entry's time-out was offered
};

}  // namespace Util
