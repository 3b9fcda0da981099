/*
 * Builds the login machine. Each transition joins a source and a target state, and its guard is
 * either an event-id predicate (On) or a time-out predicate of this machine type (TimeOut). The
 * constructor gathers every state and transition into the two arrays the controller walks to bind
 * its handlers. It then sets loggedOut as the start state and metaLoggedOut as the meta state.
 * Three transitions start from a meta state; the rest start from ordinary states.
 */
#include "NetworkMachine.h"

#include "NetworkMachineEvent.h"
#include "NetworkMachinePredict.h"

#include "util/Log.h"

namespace network {
namespace {

constexpr const char* kLog = "NetworkLog";

// Each call allocates a fresh predicate, so no two transitions share a guard object; the id is a
// NetworkEventId value.
Util::IPredicate* On(int id) { return new NetworkMachinePredict(id); }
// Time-out guards are tied to machineType(), the same type object the machine itself is built
// with.
Util::IPredicate* TimeOut() { return new Util::TimeoutPredicate(NetworkMachine::machineType()); }

}  // namespace

// A function-local static, made on first use, so every caller gets the one type object; the base
// constructor and every TimeOut guard use it.
const Util::MachineType& NetworkMachine::machineType() {
    static const Util::MachineType type("NetworkMachine");
    return type;
}

// Transitions refer to state members, and the header declares the states before them, so the
// states are built first. The two arrays come last and must list exactly kStateCount and
// kTransitionCount entries in member order. exiting_exting_TimeOut has exiting as both source and
// target.
NetworkMachine::NetworkMachine()
    : Util::StateMachine(machineType(), "NetworkMachine"),
      loggedOut_authoring(loggedOut, "loggedOut_authoring", authoring, On(EVT_APP_AUTH)),
      retryLogin_authoring(retryLogin, "retryLogin_authoring", authoring, On(EVT_APP_AUTH)),
      retryLogin_loggedOut(retryLogin, "retryLogin_loggedOut", loggedOut, On(EVT_LOGIN_CANCEL)),
      authoring_authrized(authoring, "authoring_authrized", authrized, On(EVT_APP_AUTHDONE)),
      authrized_apiReady(authrized, "authrized_apiReady", apiReady, On(EVT_APIREADY_DONE)),
      authoring_retryLogin_optionFailed(authoring, "authoring_retryLogin_optionFailed", retryLogin,
                                        On(EVT_LOGIN_OPTION_FAILED)),
      authrized_retryLogin_optionFailed(authrized, "authrized_retryLogin_optionFailed", retryLogin,
                                        On(EVT_LOGIN_OPTION_FAILED)),
      authoring_retryLogin_loginCancel(authoring, "authoring_retryLogin_loginCancel", retryLogin,
                                       On(EVT_LOGIN_CANCEL)),
      authrized_retryLogin_loginCancel(authrized, "authrized_retryLogin_loginCancel", retryLogin,
                                       On(EVT_LOGIN_CANCEL)),
      authoring_retryLogin_TimeOut(authoring, "authoring_retryLogin_TimeOut", retryLogin, TimeOut()),
      authrized_retryLogin_TimeOut(authrized, "authrized_retryLogin_TimeOut", retryLogin, TimeOut()),
      exiting_exting_TimeOut(exiting, "exiting_exting_TimeOut", exiting, TimeOut()),
      broken_authoring(broken, "broken_authoring", authoring, On(EVT_APP_AUTH)),
      broken_retryLogin(broken, "broken_retryLogin", retryLogin, On(EVT_NETWORK_RECOVER)),
      retryLogin_broken(retryLogin, "retryLogin_broken", broken, On(EVT_NETWORK_CANNOTREACH)),
      apiReady_logOutting(apiReady, "apiReady_logOutting", logOutting, On(EVT_LOGOUT)),
      logoutting_loggedOut(logOutting, "logoutting_loggedOut", loggedOut, On(EVT_LOGGEDOUT_DONE)),
      exiting_exited(exiting, "exiting_exited", exited, On(EVT_EXITED)),
      metaLoggedIn_exiting(metaLoggedIn, "metaLoggedIn_exiting", exiting, On(EVT_EXITING)),
      metaLoggedOut_exiting(metaLoggedOut, "metaLoggedOut_exiting", exiting, On(EVT_EXITING)),
      metaLoggedIn_broken(metaLoggedIn, "metaLoggedIn_broken", broken, On(EVT_NETWORK_LOST)),
      notifyEvent(machineType(), "NotifyEvent"),
      m_states{&loggedOut, &logOutting, &retryLogin, &authoring, &authrized, &apiReady,
               &broken,    &exiting,    &exited,     &metaLoggedIn, &metaLoggedOut},
      m_transitions{&loggedOut_authoring,
                    &retryLogin_authoring,
                    &retryLogin_loggedOut,
                    &authoring_authrized,
                    &authrized_apiReady,
                    &authoring_retryLogin_optionFailed,
                    &authrized_retryLogin_optionFailed,
                    &authoring_retryLogin_loginCancel,
                    &authrized_retryLogin_loginCancel,
                    &authoring_retryLogin_TimeOut,
                    &authrized_retryLogin_TimeOut,
                    &exiting_exting_TimeOut,
                    &broken_authoring,
                    &broken_retryLogin,
                    &retryLogin_broken,
                    &apiReady_logOutting,
                    &logoutting_loggedOut,
                    &exiting_exited,
                    &metaLoggedIn_exiting,
                    &metaLoggedOut_exiting,
                    &metaLoggedIn_broken} {
    // No transition with a TimeOut guard starts from loggedOut, and its time-out is 0, so it
    // leaves only through an event.
    setStartState(loggedOut);
    setMetaState(metaLoggedOut);
    TVR_LOG_DEBUG(kLog) << "NetworkMachine::NetworkMachine";
}

NetworkMachine::~NetworkMachine() { TVR_LOG_DEBUG(kLog) << "NetworkMachine::~NetworkMachine"; }

bool NetworkMachine::isLoggedInMeta() const {
    TVR_LOG_DEBUG(kLog) << "NetworkMachine::isLoggedInMeta";
    // metaState() is checked for null before it is dereferenced; with no meta state the answer is
    // false.
    return metaState() && *metaState() == metaLoggedIn;
}

}  // namespace network
