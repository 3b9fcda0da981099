/*
 * Builds the login state machine and drives it. The constructor binds handlers to the nine regular
 * states and every transition, then adds the machine and its notifyEvent to a MachineSet running
 * on the given clock. Every request, connectivity report and failure becomes a NetworkMachineEvent
 * queued through enqueue; when the set runs a transition, its handler fires the controller's
 * delegates and may queue follow-up events. A failed step carries a LoginError owned by its event
 * until a handler takes it, and the retry counter together with its errCode decides between
 * another EVT_APP_AUTH and a cancel. startup makes the probe and the address watch; shutdown
 * unbinds and stops them, the watch before the probe.
 */
#include "NetworkController.h"

#include "NetworkAddrDetection.h"
#include "NetworkMachine.h"
#include "NetworkPing.h"
#include "NetworkRetry.h"

#include "util/Log.h"
#include "util/System.h"

#include <boost/make_shared.hpp>

#include <functional>

namespace network {
namespace {

constexpr const char* kLog = "NetworkLog";

// The handler names of the log: the states as the entry and exit handlers spell them.
const char* StateWord(const NetworkMachine& m, const Util::State* s) {
    if (s == &m.loggedOut) return "LoggedOut";
    if (s == &m.logOutting) return "Logoutting";
    if (s == &m.retryLogin) return "RetryLogin";
    if (s == &m.authoring) return "Authoring";
    if (s == &m.authrized) return "Authrized";
    if (s == &m.apiReady) return "ApiReady";
    if (s == &m.broken) return "Broken";
    if (s == &m.exiting) return "Exiting";
    if (s == &m.exited) return "Exited";
    // Meta states and any other pointer map to an empty word.
    return "";
}

}  // namespace

NetworkController::NetworkController(Util::MachineSet::Clock clock)
    : m_machine(boost::make_shared<NetworkMachine>()),
      m_machineSet(boost::make_shared<Util::MachineSet>(std::move(clock))),
      m_systemType(Util::UtilVersion::GetShellType()) {
    // m_systemType is read once above; the connectivity handlers compare it with 7.
    bindMachine();
    m_machineSet->addMachine(m_machine.get());
    m_machineSet->addMachine(&m_machine->notifyEvent);
    // The retry counter starts at 2; loggedOut_authoring and broken_retryLogin refill it and
    // retryLogin_authoring spends from it.
    m_retry = boost::make_shared<NetworkRetry>(2);
}

NetworkController::~NetworkController() {
    // shutdown runs first so the watch thread and the probe, which call back into this controller,
    // are stopped before the members they use are released; the delegates are cleared last.
    shutdown();
    m_watch.reset();
    m_ping.reset();
    m_retry.reset();
    m_machineSet.reset();
    m_machine.reset();
    OnNetworkExited.Clear();
    OnNetworkExiting.Clear();
    OnNetworkBroken.Clear();
    OnNetworkLoginFailed.Clear();
    OnNetworkLoginSucceed.Clear();
    OnNetworkLoginStart.Clear();
    OnNetworkDoApiReady.Clear();
    OnNetworkDoLogout.Clear();
    OnNetworkDoLogin.Clear();
}

void NetworkController::bindMachine() {
    if (m_bound)
        return;
    // m_bound makes a second bind a no-op until unbindMachine clears it.
    m_bound = true;
    // The nine regular states; the meta states have no actions.
    for (int i = 0; i < NetworkMachine::kStateCount - 2; ++i) {
        Util::State* s = m_machine->states()[i];
        s->OnEnter.set(std::bind_front(&NetworkController::onEnterState, this));
        s->OnExit.set(std::bind_front(&NetworkController::onExitState, this));
    }
    for (int i = 0; i < NetworkMachine::kTransitionCount; ++i)
        m_machine->transitions()[i]->OnTransition.set(std::bind_front(&NetworkController::onTransition, this));
}

void NetworkController::unbindMachine() {
    if (!m_bound || !m_machine)
        return;
    m_bound = false;
    for (int i = 0; i < NetworkMachine::kStateCount - 2; ++i) {
        Util::State* s = m_machine->states()[i];
        s->OnEnter.clear();
        s->OnExit.clear();
    }
    for (int i = 0; i < NetworkMachine::kTransitionCount; ++i)
        m_machine->transitions()[i]->OnTransition.clear();
}

void NetworkController::startup() {
    TVR_LOG_DEBUG(kLog) << "NetworkController::startup";
    // The probe and the watch are made once and reused by later startups; the watch is not opened
    // here but only when a login reaches apiReady.
    if (!m_ping) {
        m_ping = boost::make_shared<NetworkPing>();
        m_ping->OnResult += Util::MakeDelegate(this, &NetworkController::onNotifierNetworkPing);
    }
    if (!m_watch)
        m_watch = boost::make_shared<NetworkAddrDetection>(this);
}

void NetworkController::shutdown() {
    TVR_LOG_DEBUG(kLog) << "NetworkController::shutdown";
    unbindMachine();
    if (m_machineSet && m_machine) {
        m_machineSet->removeMachine(m_machine.get());
        m_machineSet->removeMachine(&m_machine->notifyEvent);
    }
    // The watch first: its thread may start the probe, which must not run at
    // the same time as the stop below.
    if (m_watch)
        m_watch->shutdownDetection();
    if (m_ping) {
        m_ping->stop();
        m_ping->OnResult -= Util::MakeDelegate(this, &NetworkController::onNotifierNetworkPing);
    }
}

uint32_t NetworkController::currentAttempt() const { return m_machine ? m_machine->attempt() : 0; }

int NetworkController::retriesLeft() const { return m_retry ? m_retry->left() : 0; }

void NetworkController::OnLoginApp() { enqueue("NetworkController::OnLoginApp", EVT_APP_AUTH, nullptr, 0); }

void NetworkController::OnLogoutApp() { enqueue("NetworkController::OnLogoutApp", EVT_LOGOUT, nullptr, 0); }

void NetworkController::OnCancelLoginApp() {
    TVR_LOG_DEBUG(kLog) << "NetworkController::OnCancelLoginApp";
    // The user's cancel ends whatever attempt is current when it is handled.
    internalLoginCancel(nullptr, 0);
}

void NetworkController::OnExitApp() { enqueue("NetworkController::OnExitApp", EVT_EXITING, nullptr, 0); }

void NetworkController::enqueueEvent(int id, LoginError* error, uint32_t attempt) {
    enqueue("NetworkController::enqueueEvent", id, error, attempt);
}

void NetworkController::enqueue(const char* caller, int id, LoginError* error, uint32_t attempt) {
    // enqueue owns error from the call on: the event takes it over, or it is deleted here when the
    // machine or the set is gone.
    if (!m_machineSet || !m_machine) {
        delete error;
        return;
    }
    auto event = boost::make_shared<NetworkMachineEvent>(*m_machine, id, error, attempt);
    TVR_LOG_DEBUG(kLog) << caller << " | Enqueue event type : " << *event;
    m_machineSet->enqueue(event);
}

void NetworkController::onEnterState(Util::StateMachine* /*machine*/, Util::State* state) {
    NetworkMachine& m = *m_machine;
    TVR_LOG_DEBUG(kLog) << "NetworkController::onEnter" << StateWord(m, state) << "State";
    if (state == &m.loggedOut) {
        m.setMetaState(m.metaLoggedOut);
    } else if (state == &m.logOutting) {
        // Logging out has no wait: the logout is requested and EVT_LOGGEDOUT_DONE is queued within
        // the same entry.
        OnNetworkDoLogout(nullptr);
        enqueue("NetworkController::onEnterLogouttingState", EVT_LOGGEDOUT_DONE, nullptr, 0);
    } else if (state == &m.authoring) {
        // Each entry is a new attempt: what belongs to an earlier one is no longer taken.
        m.beginAttempt();
        OnNetworkDoLogin(nullptr);
    } else if (state == &m.authrized) {
        OnNetworkDoApiReady(nullptr);
    } else if (state == &m.apiReady) {
        m.setMetaState(m.metaLoggedIn);
        TVR_LOG_DEBUG(kLog) << "NetworkController::onEnterApiReadyState | Set the machine meta state to logged in";
    } else if (state == &m.broken) {
        m.setMetaState(m.metaLoggedOut);
        TVR_LOG_DEBUG(kLog) << "NetworkController::onEnterBrokenState | Set the machine meta state to logged out";
    } else if (state == &m.exiting) {
        // Once the exit has begun the machine no longer counts as logged in, so
        // a network loss reported now cannot turn it aside into broken: the exit
        // always reaches exited and message 100.
        m.setMetaState(m.metaLoggedOut);
        // A subscriber returning non-zero holds the machine in exiting, and EVT_EXITED then comes
        // through enqueueEvent or the exiting time-out transition; with no subscriber, or a zero
        // answer, it is queued at once.
        const bool waitForSubscriber = !OnNetworkExiting.IsEmpty() && OnNetworkExiting(nullptr) != 0;
        if (!waitForSubscriber)
            enqueue("NetworkController::onEnterExitingState", EVT_EXITED, nullptr, 0);
    } else if (state == &m.exited) {
        OnNetworkExited(nullptr);
    }
}

void NetworkController::onExitState(Util::StateMachine* /*machine*/, Util::State* state) {
    TVR_LOG_DEBUG(kLog) << "NetworkController::onExit" << StateWord(*m_machine, state) << "State";
}

void NetworkController::onTransition(Util::StateMachine* /*machine*/, Util::State* /*from*/,
                                     Util::Transition* transition, Util::Event* event, Util::State* /*to*/) {
    NetworkMachine& m = *m_machine;
    const std::string name = "NetworkController::transition_" + transition->name();
    // A transition driven by some other event type still runs; only the error handling below sees
    // a null e.
    auto* e = dynamic_cast<NetworkMachineEvent*>(event);
    if (e)
        TVR_LOG_DEBUG(kLog) << name << " | Handle event type : " << *e;
    else if (event)
        TVR_LOG_INFO(kLog) << name << " | Event type does not match : " << *event;
    else
        TVR_LOG_ERR(kLog) << name << " | Event empty";
    // Follow-ups of this transition belong to the attempt it ends or continues.
    const uint32_t attempt = m.attempt();

    if (transition == &m.loggedOut_authoring) {
        OnNetworkLoginStart(nullptr);
        // A fresh login refills the retries, while a retry from retryLogin spends one before
        // announcing the start.
        m_retry->refill();
    } else if (transition == &m.retryLogin_authoring) {
        m_retry->spend();
        OnNetworkLoginStart(nullptr);
    } else if (transition == &m.retryLogin_loggedOut || transition == &m.retryLogin_broken) {
        // The record is taken from the event and handed to fireLoginFailed, which owns it from
        // then on.
        fireLoginFailed(e ? e->takeUserData() : nullptr);
    } else if (transition == &m.authrized_apiReady) {
        // userData is only lent here, so the event keeps its record; a completed login opens the
        // address watch and clears the loss flag.
        OnNetworkLoginSucceed(e ? e->userData() : nullptr);
        if (m_watch)
            m_watch->openDetection();
        m_networkLost = false;
    } else if (transition == &m.authoring_retryLogin_optionFailed ||
               transition == &m.authrized_retryLogin_optionFailed) {
        procAppLoginFailed(e);
    } else if (transition == &m.authoring_retryLogin_loginCancel ||
               transition == &m.authrized_retryLogin_loginCancel) {
        internalLoginCancel(e ? e->takeUserData() : nullptr, attempt);
    } else if (transition == &m.authoring_retryLogin_TimeOut || transition == &m.authrized_retryLogin_TimeOut) {
        // A time-out gets its own record: errCode 0 and subErrCode 1115, which is code word
        // 0x0000045B.
        internalLoginCancel(new LoginError{0, LOGIN_SUBERR_TIMEOUT, std::string()}, attempt);
    } else if (transition == &m.exiting_exting_TimeOut) {
        enqueue(name.c_str(), EVT_EXITED, nullptr, 0);
    } else if (transition == &m.broken_authoring) {
        OnNetworkLoginStart(nullptr);
    } else if (transition == &m.broken_retryLogin) {
        // From broken the retries are refilled and the login requested again under the current
        // attempt.
        m_retry->refill();
        enqueue(name.c_str(), EVT_APP_AUTH, nullptr, attempt);
    } else if (transition == &m.metaLoggedIn_broken) {
        OnNetworkBroken(e ? e->userData() : nullptr);
    }
    // authoring_authrized, apiReady_logOutting, logoutting_loggedOut,
    // exiting_exited, metaLoggedIn_exiting, metaLoggedOut_exiting: nothing.
}

void NetworkController::fireLoginFailed(LoginError* error) {
    // Without a subscriber nobody would delete the record, so it is deleted here.
    if (OnNetworkLoginFailed.IsEmpty()) {
        delete error;
        return;
    }
    OnNetworkLoginFailed(error);  // the handler deletes the record
}

void NetworkController::procAppLoginFailed(NetworkMachineEvent* event) {
    TVR_LOG_DEBUG(kLog) << "NetworkController::procAppLoginFailed";
    LoginError* error = event ? event->takeUserData() : nullptr;
    const uint32_t attempt = m_machine->attempt();
    // No retry when the counter is used up or the code is final; otherwise the record is dropped
    // and EVT_APP_AUTH queued. With 2 left and errCode 5 the login is retried, errCode 3 is
    // cancelled whatever is left, and a missing record never blocks a retry.
    if (!m_retry || m_retry->left() <= 0 || checkLoginFailedParamIsFailed(error)) {
        if (error)
            TVR_LOG_DEBUG(kLog) << "NetworkController::procAppLoginFailed | does not retry. errCode: "
                                << error->errCode << ", subErrCode: " << error->subErrCode;
        internalLoginCancel(error, attempt);
        return;
    }
    if (error)
        TVR_LOG_DEBUG(kLog) << "NetworkController::procAppLoginFailed | retry counter: " << m_retry->left()
                            << " errCode: " << error->errCode << ", subErrCode: " << error->subErrCode;
    delete error;
    enqueue("NetworkController::procAppLoginFailed", EVT_APP_AUTH, nullptr, attempt);
}

bool NetworkController::checkLoginFailedParamIsFailed(const LoginError* error) const {
    TVR_LOG_DEBUG(kLog) << "NetworkController::checkLoginFailedParamIsFailed";
    if (!error)
        return false;
    // Only the low 16 bits count, the part that leaves the plug-in: errCode 0x10003 is treated as
    // 3. Codes 3 and 4 end the login without a retry.
    const int code = error->errCode & 0xFFFF;
    return code == 3 || code == 4;
}

void NetworkController::internalLoginCancel(LoginError* error, uint32_t attempt) {
    const bool lost = m_networkLost.load();
    TVR_LOG_DEBUG(kLog) << "NetworkController::internalLoginCancel | network lost: " << (lost ? 1 : 0);
    // A cancel while the network is known lost and the machine counts as logged in becomes
    // EVT_NETWORK_CANNOTREACH, any other becomes EVT_LOGIN_CANCEL; either way the event takes the
    // record.
    if (lost && m_machine && m_machine->isLoggedInMeta())
        enqueue("NetworkController::internalLoginCancel", EVT_NETWORK_CANNOTREACH, error, attempt);
    else
        enqueue("NetworkController::internalLoginCancel", EVT_LOGIN_CANCEL, error, attempt);
}

}  // namespace network
