// Whole paths through the controller: the retry budget, cancels, exits and the
// network's loss and return, each until the machine comes to rest.
#include "MachineHarness.h"

namespace {

using namespace network;
using nettest::MachineHarness;
using Log = std::vector<std::string>;

// Passes until nothing is queued any more.
void Settle(MachineHarness& h) {
    for (int i = 0; i < 20 && !h.controller.machineSet()->pending().empty(); ++i)
        h.pass();
    EXPECT_TRUE(h.controller.machineSet()->pending().empty()) << "the machine does not come to rest";
}

void FailStep(MachineHarness& h, int errCode, int subErrCode) {
    h.send(EVT_LOGIN_OPTION_FAILED, new LoginError{errCode, subErrCode, "step"}, h.m().attempt());
    Settle(h);
}

TEST(RetryTest, ThreeFailedStepsEndWithOneFailureCarryingTheLast) {
    MachineHarness h;
    h.controller.OnLoginApp();
    Settle(h);
    FailStep(h, 1, 1);
    FailStep(h, 1, 2);
    EXPECT_EQ(h.state(), "authoring");
    EXPECT_EQ(h.controller.retriesLeft(), 0);
    FailStep(h, 1, 3);
    EXPECT_EQ(h.state(), "loggedOut");
    EXPECT_EQ(h.log, (Log{"LoginStart", "DoLogin", "LoginStart", "DoLogin", "LoginStart", "DoLogin", "LoginFailed 1/3"}));
}

TEST(RetryTest, AServerRefusalIsNotRetried) {
    for (int errCode : {3, 4, 0x10003}) {
        SCOPED_TRACE(errCode);
        MachineHarness h;
        h.controller.OnLoginApp();
        Settle(h);
        FailStep(h, errCode, 10);
        EXPECT_EQ(h.state(), "loggedOut");
        EXPECT_EQ(h.log.back(), "LoginFailed " + std::to_string(errCode) + "/10");
        EXPECT_EQ(h.controller.retriesLeft(), 2);
    }
}

TEST(RetryTest, ASuccessAfterOneRetryLeavesOneAndTheNextLoginRefills) {
    MachineHarness h;
    h.controller.OnLoginApp();
    Settle(h);
    FailStep(h, 0, -1);
    h.send(EVT_APP_AUTHDONE, nullptr, h.m().attempt());
    h.send(EVT_APIREADY_DONE, nullptr, h.m().attempt());
    EXPECT_EQ(h.state(), "apiReady");
    EXPECT_EQ(h.controller.retriesLeft(), 1);
    h.controller.OnLogoutApp();
    Settle(h);
    h.controller.OnLoginApp();
    Settle(h);
    EXPECT_EQ(h.controller.retriesLeft(), 2);
}

TEST(RetryTest, CancelEndsALoginWithoutAFailureAndIsNothingWhenLoggedOut) {
    MachineHarness h;
    h.controller.OnCancelLoginApp();
    Settle(h);
    EXPECT_EQ(h.state(), "loggedOut");
    EXPECT_TRUE(h.log.empty());
    h.controller.OnLoginApp();
    Settle(h);
    h.controller.OnCancelLoginApp();
    Settle(h);
    EXPECT_EQ(h.state(), "loggedOut");
    EXPECT_EQ(h.log, (Log{"LoginStart", "DoLogin", "LoginFailed"}));
}

// A cancel and, before the next update step, a new login: the new attempt runs
// on, and what the old one still had queued does not end it.
TEST(RetryTest, ANewLoginRightAfterACancelGoesOn) {
    for (const char* where : {"authoring", "authrized"}) {
        SCOPED_TRACE(where);
        MachineHarness h;
        h.reach(where);
        const uint32_t old = h.m().attempt();
        h.controller.OnCancelLoginApp();
        h.controller.OnLoginApp();
        Settle(h);
        EXPECT_EQ(h.state(), "authoring");
        EXPECT_NE(h.m().attempt(), old);
        EXPECT_EQ(h.log, (Log{"LoginStart", "DoLogin"}));
        // The new attempt still reaches its end.
        h.send(EVT_APP_AUTHDONE, nullptr, h.m().attempt());
        h.send(EVT_APIREADY_DONE, nullptr, h.m().attempt());
        EXPECT_EQ(h.state(), "apiReady");
    }
}

// The same, with the cancel handled in one update step and the login in the next.
TEST(RetryTest, ANewLoginOneStepAfterACancelGoesOn) {
    MachineHarness h;
    h.reach("authoring");
    h.controller.OnCancelLoginApp();
    h.pass();
    h.controller.OnLoginApp();
    Settle(h);
    EXPECT_EQ(h.state(), "authoring");
    h.send(EVT_APP_AUTHDONE, nullptr, h.m().attempt());
    EXPECT_EQ(h.state(), "authrized");
}

// The user cancels while a retry is already queued: the cancel wins.
TEST(RetryTest, ACancelWhileARetryIsQueuedStillCancels) {
    MachineHarness h;
    h.reach("authoring");
    h.send(EVT_LOGIN_OPTION_FAILED, new LoginError{1, 1, ""}, h.m().attempt());
    ASSERT_EQ(h.state(), "retryLogin");
    h.controller.OnCancelLoginApp();
    Settle(h);
    EXPECT_EQ(h.state(), "loggedOut");
}

// The exit always ends in exited (message 100), even when the network is lost
// on the way, whichever of the two is queued first.
TEST(RetryTest, AnExitThatMeetsANetworkLossStillEnds) {
    for (bool lossFirst : {false, true}) {
        SCOPED_TRACE(lossFirst ? "loss first" : "exit first");
        MachineHarness h;
        h.reach("apiReady");
        if (lossFirst)
            h.controller.onNotifierConnectState(1);
        h.controller.OnExitApp();
        if (!lossFirst)
            h.controller.onNotifierConnectState(1);
        Settle(h);
        EXPECT_EQ(h.state(), "exited");
        EXPECT_EQ(h.log.back(), "Exited");
    }
    // A loss while the exit waits for its subscriber does not turn it aside either.
    MachineHarness h;
    h.exitingResult = -1;
    h.reach("apiReady");
    h.controller.OnExitApp();
    Settle(h);
    h.controller.onNotifierConnectState(1);
    Settle(h);
    EXPECT_EQ(h.state(), "exiting");
    h.timeOut();
    Settle(h);
    EXPECT_EQ(h.state(), "exited");
    EXPECT_EQ(h.log, (Log{"Exiting", "Exiting", "Exited"}));
}

TEST(RetryTest, TwoExitRequestsEnterExitingTwice) {
    MachineHarness h;
    h.exitingResult = -1;
    h.controller.OnExitApp();
    h.controller.OnExitApp();
    Settle(h);
    EXPECT_EQ(h.log, (Log{"Exiting", "Exiting"}));
}

TEST(RetryTest, ALossWhileLoggedInBreaksAndTheReturnLogsInAgain) {
    MachineHarness h;
    h.reach("apiReady");
    h.controller.onNotifierConnectState(1);
    Settle(h);
    EXPECT_EQ(h.state(), "broken");
    EXPECT_TRUE(h.controller.networkLost());
    EXPECT_EQ(h.log, (Log{"Broken"}));
    h.controller.enqueueEvent(EVT_NETWORK_RECOVER, nullptr);
    Settle(h);
    EXPECT_EQ(h.state(), "authoring");
    EXPECT_EQ(h.controller.retriesLeft(), 1) << "refilled, then one retry spent at once";
    EXPECT_EQ(h.log, (Log{"Broken", "LoginStart", "DoLogin"}));
    EXPECT_TRUE(h.controller.networkLost()) << "until the next successful login";
    h.send(EVT_APP_AUTHDONE, nullptr, h.m().attempt());
    h.send(EVT_APIREADY_DONE, nullptr, h.m().attempt());
    EXPECT_FALSE(h.controller.networkLost());
}

TEST(RetryTest, ALossDuringALoginOnlySetsTheFlag) {
    MachineHarness h;
    h.reach("authoring");
    h.controller.onNotifierConnectState(1);
    Settle(h);
    EXPECT_EQ(h.state(), "authoring");
    EXPECT_TRUE(h.controller.networkLost());
    h.controller.OnCancelLoginApp();
    Settle(h);
    EXPECT_EQ(h.state(), "loggedOut") << "the meta state is logged out: a plain cancel";
}

TEST(RetryTest, AnUntakenFailureIsFreed) {
    // Run under the leak checker: a LoginError that no transition takes goes with its event.
    MachineHarness h;
    h.send(EVT_LOGIN_OPTION_FAILED, new LoginError{3, 1, "nobody takes this"});
    h.send(EVT_NETWORK_CANNOTREACH, new LoginError{3, 2, "nor this"});
    h.controller.enqueueEvent(EVT_LOGIN_CANCEL, new LoginError{3, 3, "dropped at shut-down"});
    h.controller.shutdown();
    h.pass();
    EXPECT_EQ(h.state(), "loggedOut");
    EXPECT_TRUE(h.log.empty());
}

}  // namespace
