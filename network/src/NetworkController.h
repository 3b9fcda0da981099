#pragma once
// NetworkController: owns the login state machine and the machine set that
// drives it, turns the application's requests and the connectivity reports into
// machine events, runs the machine's state and transition actions, keeps the
// retry budget, and hands every piece of real work to its subscriber (the
// response handler) through nine notification delegates.
//
// Threads:
// - user-interface thread: the four requests (OnLoginApp, OnLogoutApp,
//   OnCancelLoginApp, OnExitApp), startup, shutdown, and MachineSet::process
//   (run by the network service's update step), hence every state and
//   transition handler and every notification;
// - the address watch's and the probe's threads: the connectivity handlers,
//   which only enqueue events, start the probe and ask the system;
// - the service API's engine thread: enqueueEvent from the response handler.
// The controller takes no lock of its own: events cross threads only through
// the machine set's queue; the network-lost flag is atomic.
#include "INetworkDetectionNotifier.h"
#include "LoginError.h"
#include "NetworkMachineEvent.h"

#include "comm/Delegate.h"
#include "util/MachineSet.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>

namespace Util {
class Event;
class State;
class StateMachine;
class Transition;
}  // namespace Util

namespace network {

class NetworkAddrDetection;
class NetworkMachine;
class NetworkPing;
class NetworkRetry;

class NetworkController : public INetworkDetectionNotifier {
public:
    // Fired with the triggering event's user data (null unless stated).
    using NotifyDelegate = Util::Delegate<int(void*), Util::PolicySingleThreaded>;

    // clock: the machine set's clock for the states' time-outs (default: the
    // monotonic clock). The probe's destination comes from the setting
    // "ProbeHost" when it is made by startup.
    explicit NetworkController(Util::MachineSet::Clock clock = Util::MachineSet::Clock());
    virtual ~NetworkController();
    NetworkController(const NetworkController&) = delete;
    NetworkController& operator=(const NetworkController&) = delete;

    NotifyDelegate OnNetworkDoLogin;       // entering authoring: send the login request
    NotifyDelegate OnNetworkDoLogout;      // entering logOutting: log out locally
    NotifyDelegate OnNetworkDoApiReady;    // entering authrized: fetch the user's own information
    NotifyDelegate OnNetworkLoginStart;    // each transition into authoring
    NotifyDelegate OnNetworkLoginSucceed;  // authrized to apiReady
    // A login attempt was given up; the argument is the LoginError (or null),
    // which the handler takes over and deletes. Without a handler it is freed here.
    NotifyDelegate OnNetworkLoginFailed;
    NotifyDelegate OnNetworkBroken;   // the network was lost while logged in
    NotifyDelegate OnNetworkExiting;  // each entry into exiting; 0 lets the exit go on at once
    NotifyDelegate OnNetworkExited;   // entering exited

    // Makes the probe and the address watch (no thread starts here).
    void startup();
    // Unbinds the machine's handlers, takes the machines out of the set, shuts
    // the watch down (waits for its thread) and stops the probe.
    void shutdown();

    void OnLoginApp();
    void OnLogoutApp();
    void OnCancelLoginApp();
    void OnExitApp();
    // Any thread. Takes over error. attempt ties the event to one login attempt (0: none).
    void enqueueEvent(int id, LoginError* error, uint32_t attempt = 0);

    // The login attempt under way (user-interface thread).
    uint32_t currentAttempt() const;

    void onNotifierConnectState(int state) override;
    void onNotifierNetworkPing(int code) override;
    // Whether the system considers itself online.
    bool IfNetworkAlive();

    // The operating system's generation as the connectivity handlers divide it
    // (7 or less: an older system that trusts only the probe). Defaults to the
    // utility library's answer; tests set it.
    void setSystemType(int type) { m_systemType = type; }

    const boost::shared_ptr<Util::MachineSet>& machineSet() const { return m_machineSet; }
    NetworkMachine* machine() const { return m_machine.get(); }
    NetworkPing* ping() const { return m_ping.get(); }
    NetworkAddrDetection* addressWatch() const { return m_watch.get(); }
    bool networkLost() const { return m_networkLost.load(); }
    int retriesLeft() const;

private:
    void enqueue(const char* caller, int id, LoginError* error, uint32_t attempt);
    void bindMachine();
    void unbindMachine();

    void onEnterState(Util::StateMachine* machine, Util::State* state);
    void onExitState(Util::StateMachine* machine, Util::State* state);
    void onTransition(Util::StateMachine* machine, Util::State* from, Util::Transition* transition,
                      Util::Event* event, Util::State* to);

    void procAppLoginFailed(NetworkMachineEvent* event);
    bool checkLoginFailedParamIsFailed(const LoginError* error) const;
    // Ends the attempt; takes over error. attempt: what the follow-up belongs to.
    void internalLoginCancel(LoginError* error, uint32_t attempt);
    void fireLoginFailed(LoginError* error);

    boost::shared_ptr<NetworkMachine> m_machine;
    boost::shared_ptr<Util::MachineSet> m_machineSet;
    boost::shared_ptr<NetworkRetry> m_retry;
    boost::shared_ptr<NetworkPing> m_ping;
    boost::shared_ptr<NetworkAddrDetection> m_watch;
    std::atomic<bool> m_networkLost{false};
    std::atomic<int> m_systemType;
    bool m_bound = false;
};

}  // namespace network
