#pragma once
// One state of a StateMachine, with its time-out and its entry and exit
// notifications. A state is made as a member of its machine and registers
// itself with it; it must not outlive the machine.
#include "util/Callback.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Util {

class StateMachine;
class Transition;

class State {
public:
    // Fired on the thread that runs MachineSet::process: OnEnter each time a
    // transition leads into the state (also from the state itself), OnExit each
    // time a transition leads out of it.
    using StateCallback = Callback<void(StateMachine*, State*)>;

    // timeoutMs: how long the state may last before its time-out is delivered
    // (once per entry); 0 or less: never.
    State(StateMachine& machine, std::string name, int64_t timeoutMs);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const std::string& name() const { return m_name; }
    int64_t timeout() const { return m_timeout; }
    StateMachine& machine() const { return *m_machine; }
    // Transitions leaving this state, in the order they were made.
    const std::vector<Transition*>& transitions() const { return m_transitions; }
    bool operator==(const State& other) const { return this == &other; }

    StateCallback OnEnter;
    StateCallback OnExit;

private:
    friend class Transition;
    void addTransition(Transition* transition);
    void removeTransition(Transition* transition);

    StateMachine* m_machine;
    std::string m_name;
    int64_t m_timeout;
    std::vector<Transition*> m_transitions;
};

}  // namespace Util
