#pragma once
// The login state machine: eleven states (two of them meta states) and the
// twenty-one transitions between them. The controller (NetworkController) binds
// its handlers to every state and transition and carries out their actions.
//
// Threads: made with the controller; everything else runs on the thread of
// MachineSet::process (the user-interface thread).
#include "util/StateMachine.h"

#include <cstdint>

namespace network {

class NetworkMachine : public Util::StateMachine {
public:
    static const Util::MachineType& machineType();

    NetworkMachine();
    ~NetworkMachine() override;

    // True when the meta state is metaLoggedIn.
    bool isLoggedInMeta() const;

    // The login attempt under way (0 before the first). beginAttempt starts the
    // next one; events tied to another attempt are no longer taken.
    uint32_t attempt() const { return m_attempt; }
    uint32_t beginAttempt() { return ++m_attempt == 0 ? ++m_attempt : m_attempt; }

    // States, in this order; time-outs in milliseconds.
    Util::State loggedOut{*this, "loggedOut", 0};
    Util::State logOutting{*this, "logOutting", 10000};
    Util::State retryLogin{*this, "retryLogin", 20000};
    Util::State authoring{*this, "authoring", 60000};
    Util::State authrized{*this, "authrized", 30000};
    Util::State apiReady{*this, "apiReady", 10000};
    Util::State broken{*this, "broken", 30000};
    Util::State exiting{*this, "exiting", 5000};
    Util::State exited{*this, "exited", 10000};
    Util::State metaLoggedIn{*this, "metaLoggedIn", 10000};
    Util::State metaLoggedOut{*this, "metaLoggedOut", 10000};

    // Transitions, in this order.
    Util::Transition loggedOut_authoring;
    Util::Transition retryLogin_authoring;
    Util::Transition retryLogin_loggedOut;
    Util::Transition authoring_authrized;
    Util::Transition authrized_apiReady;
    Util::Transition authoring_retryLogin_optionFailed;
    Util::Transition authrized_retryLogin_optionFailed;
    Util::Transition authoring_retryLogin_loginCancel;
    Util::Transition authrized_retryLogin_loginCancel;
    Util::Transition authoring_retryLogin_TimeOut;
    Util::Transition authrized_retryLogin_TimeOut;
    Util::Transition exiting_exting_TimeOut;
    Util::Transition broken_authoring;
    Util::Transition broken_retryLogin;
    Util::Transition retryLogin_broken;
    Util::Transition apiReady_logOutting;
    Util::Transition logoutting_loggedOut;
    Util::Transition exiting_exited;
    Util::Transition metaLoggedIn_exiting;
    Util::Transition metaLoggedOut_exiting;
    Util::Transition metaLoggedIn_broken;

    Util::ActionMachine notifyEvent;

    // Every state and every transition, in member order (for binding handlers).
    Util::State* const* states() const { return m_states; }
    static constexpr int kStateCount = 11;
    Util::Transition* const* transitions() const { return m_transitions; }
    static constexpr int kTransitionCount = 21;

private:
    uint32_t m_attempt = 0;
    Util::State* m_states[kStateCount];
    Util::Transition* m_transitions[kTransitionCount];
};

}  // namespace network
