/*
 * Tests move the machine only through calls here: send enqueues an event and runs one pass,
 * timeOut advances the injected clock by the current state's time-out and runs a pass, and pass
 * runs one alone. Each notification appends a short text to log. actions() returns that log
 * followed by the events still queued for the next pass. reach() chains sends along a fixed path,
 * then drops both log and pending events, so a test starts from a settled state with nothing
 * recorded.
 */
#pragma once
// Test support: a NetworkController on a clock of the test's own, with every
// notification recorded, and the way to each state of its machine.
#include "LoginError.h"
#include "NetworkController.h"
#include "NetworkMachine.h"
#include "NetworkMachineEvent.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace nettest {

using network::LoginError;
using network::NetworkController;
using network::NetworkMachine;
using network::NetworkMachineEvent;

class MachineHarness {
public:
    // The lambda reads clock on every call, so raising clock moves the controller's time; clock is
    // declared before controller, so it is set first.
    MachineHarness() : controller([this] { return clock; }) {
        auto& c = controller;
        c.OnNetworkDoLogin += Util::MakeDelegate(this, &MachineHarness::doLogin);
        c.OnNetworkDoLogout += Util::MakeDelegate(this, &MachineHarness::doLogout);
        c.OnNetworkDoApiReady += Util::MakeDelegate(this, &MachineHarness::doApiReady);
        c.OnNetworkLoginStart += Util::MakeDelegate(this, &MachineHarness::loginStart);
        c.OnNetworkLoginSucceed += Util::MakeDelegate(this, &MachineHarness::loginSucceed);
        c.OnNetworkLoginFailed += Util::MakeDelegate(this, &MachineHarness::loginFailed);
        c.OnNetworkBroken += Util::MakeDelegate(this, &MachineHarness::broken);
        c.OnNetworkExiting += Util::MakeDelegate(this, &MachineHarness::exiting);
        c.OnNetworkExited += Util::MakeDelegate(this, &MachineHarness::exited);
    }

    NetworkMachine& m() { return *controller.machine(); }
    std::string state() { return m().currentState() ? m().currentState()->name() : "(none)"; }
    std::string meta() { return m().metaState() ? m().metaState()->name() : "(none)"; }

    // One pass of the machine set, as the network service's update step runs it.
    void pass() { controller.machineSet()->process(); }
    // An event for the machine, then one pass.
    void send(int id, LoginError* error = nullptr, uint32_t attempt = 0) {
        // Events that the handling queues are not run in this pass; they stay pending for
        // followUps or the next pass.
        controller.enqueueEvent(id, error, attempt);
        pass();
    }
    // The state's time-out runs out, then one pass.
    void timeOut() {
        const int64_t t = m().currentState()->timeout();
        // A state without a positive time-out still gets 100000 added; authoring's 60000 moves
        // clock from 1000000 to 1060000.
        clock += t > 0 ? static_cast<uint64_t>(t) : 100000;
        pass();
    }

    // What the controller queued for the next pass, as text: "+EVT_X" or "+EVT_X e/s".
    std::vector<std::string> followUps() {
        std::vector<std::string> out;
        for (const auto& e : controller.machineSet()->pending()) {
            // An entry that is not a network event prints with the name of id -1; a carried error
            // adds its codes, as in "+EVT_LOGIN_CANCEL 3/500".
            auto* ne = dynamic_cast<NetworkMachineEvent*>(e.get());
            std::string text = "+" + std::string(NetworkMachineEvent::idName(ne ? ne->id() : -1));
            if (ne && ne->userData())
                text += " " + std::to_string(ne->userData()->errCode) + "/" + std::to_string(ne->userData()->subErrCode);
            out.push_back(text);
        }
        return out;
    }
    // The notifications since the last call, then the follow-ups.
    std::vector<std::string> actions() {
        std::vector<std::string> out = log;
        for (auto& f : followUps())
            out.push_back(f);
        // Only the log is cleared; pending events stay, and the next pass still handles them.
        log.clear();
        return out;
    }
    void forget() {
        log.clear();
        // Dropping pending events keeps follow-ups of a setup path, such as the APP_AUTH queued
        // after a transport error, from moving the machine later.
        controller.machineSet()->discardPending();
    }

    // Drives the machine to a state by its usual path, then forgets what that did.
    void reach(const std::string& target) {
        if (target == "loggedOut") {
        } else if (target == "authoring") {
            send(network::EVT_APP_AUTH);
        } else if (target == "authrized") {
            reach("authoring");
            // The reply carries the current attempt, since events of an earlier attempt are not
            // taken.
            send(network::EVT_APP_AUTHDONE, nullptr, m().attempt());
        } else if (target == "apiReady") {
            reach("authrized");
            send(network::EVT_APIREADY_DONE, nullptr, m().attempt());
        } else if (target == "logOutting") {
            reach("apiReady");
            send(network::EVT_LOGOUT);
        } else if (target == "retryLogin") {
            reach("authoring");
            // A transport error makes the machine queue APP_AUTH; forget drops it, leaving the
            // machine in retryLogin.
            send(network::EVT_LOGIN_OPTION_FAILED, new LoginError{1, 5, "transport"}, m().attempt());
        } else if (target == "broken") {
            reach("apiReady");
            send(network::EVT_NETWORK_LOST);
        } else if (target == "exiting") {
            // Entering exiting queues EXITED unless the subscriber returns -1; forget drops it, so
            // the machine stays in exiting.
            send(network::EVT_EXITING);
        } else if (target == "exited") {
            reach("exiting");
            send(network::EVT_EXITED);
        }
        forget();
        EXPECT_EQ(state(), target) << "could not reach " << target;
    }

    uint64_t clock = 1000000;
    // Returned from the Exiting notification; tests set -1 so that exiting waits instead of
    // queueing EXITED.
    int exitingResult = 0;
    std::vector<std::string> log;
    NetworkController controller;

private:
    int doLogin(void*) { return note("DoLogin"); }
    int doLogout(void*) { return note("DoLogout"); }
    int doApiReady(void*) { return note("DoApiReady"); }
    int loginStart(void*) { return note("LoginStart"); }
    int loginSucceed(void*) { return note("LoginSucceed"); }
    int loginFailed(void* data) {
        auto* error = static_cast<LoginError*>(data);
        note(error ? "LoginFailed " + std::to_string(error->errCode) + "/" + std::to_string(error->subErrCode)
                   : std::string("LoginFailed"));
        // The handler owns the carried error and deletes it once its codes are logged.
        delete error;
        return 0;
    }
    int broken(void*) { return note("Broken"); }
    int exiting(void*) {
        note("Exiting");
        return exitingResult;
    }
    int exited(void*) { return note("Exited"); }
    int note(const std::string& what) {
        log.push_back(what);
        return 0;
    }
};

}  // namespace nettest
