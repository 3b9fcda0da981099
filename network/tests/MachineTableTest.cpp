// The login machine's whole table: for every state (reached by its usual path)
// and every event, the next state and what the controller does, on a clock of
// the test's own for the time-outs. Every pair not listed must change nothing.
#include "MachineHarness.h"

#include <set>
#include <tuple>

namespace {

using namespace network;
using nettest::MachineHarness;

// Sits just below the event ids, so the loop over events in EveryOtherCellChangesNothing starts
// from it and covers the time-out too.
constexpr int kTimeOut = -1;  // the state's time-out instead of an event

// What the cell's event carries.
enum class Carries { Nothing, TransportError, ServerError };

// One transition: the state reached by the harness's usual path, the event offered (or kTimeOut),
// what it carries, the expected next state and the expected actions() result.
struct Cell {
    const char* state;
    int event;
    Carries carries;
    const char* next;
    std::vector<std::string> actions;  // notifications, then "+" the events queued for the next pass
};

// Returns a new error, or nullptr for Nothing; the codes 1/7 and 3/500 are the ones the expected
// texts show.
LoginError* Make(Carries c) {
    switch (c) {
    case Carries::TransportError: return new LoginError{1, 7, "transport"};
    case Carries::ServerError: return new LoginError{3, 500, "server"};
    default: return nullptr;
    }
}

const std::vector<Cell>& Table() {
    // Built once, on first call. A transport error leads to a retry (+EVT_APP_AUTH) while a server
    // error leads to a cancel carrying its codes; in retryLogin that cancel reaches loggedOut with
    // LoginFailed.
    static const std::vector<Cell> cells = {
        {"loggedOut", EVT_APP_AUTH, Carries::Nothing, "authoring", {"LoginStart", "DoLogin"}},
        {"loggedOut", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},

        {"authoring", EVT_APP_AUTHDONE, Carries::Nothing, "authrized", {"DoApiReady"}},
        {"authoring", EVT_LOGIN_OPTION_FAILED, Carries::TransportError, "retryLogin", {"+EVT_APP_AUTH"}},
        {"authoring", EVT_LOGIN_OPTION_FAILED, Carries::ServerError, "retryLogin", {"+EVT_LOGIN_CANCEL 3/500"}},
        {"authoring", EVT_LOGIN_CANCEL, Carries::Nothing, "retryLogin", {"+EVT_LOGIN_CANCEL"}},
        {"authoring", EVT_LOGIN_CANCEL, Carries::TransportError, "retryLogin", {"+EVT_LOGIN_CANCEL 1/7"}},
        {"authoring", kTimeOut, Carries::Nothing, "retryLogin", {"+EVT_LOGIN_CANCEL 0/1115"}},
        {"authoring", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},

        {"authrized", EVT_APIREADY_DONE, Carries::Nothing, "apiReady", {"LoginSucceed"}},
        {"authrized", EVT_LOGIN_OPTION_FAILED, Carries::TransportError, "retryLogin", {"+EVT_APP_AUTH"}},
        {"authrized", EVT_LOGIN_OPTION_FAILED, Carries::ServerError, "retryLogin", {"+EVT_LOGIN_CANCEL 3/500"}},
        {"authrized", EVT_LOGIN_CANCEL, Carries::Nothing, "retryLogin", {"+EVT_LOGIN_CANCEL"}},
        {"authrized", kTimeOut, Carries::Nothing, "retryLogin", {"+EVT_LOGIN_CANCEL 0/1115"}},
        {"authrized", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},

        {"apiReady", EVT_LOGOUT, Carries::Nothing, "logOutting", {"DoLogout", "+EVT_LOGGEDOUT_DONE"}},
        {"apiReady", EVT_NETWORK_LOST, Carries::Nothing, "broken", {"Broken"}},
        {"apiReady", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},

        {"logOutting", EVT_LOGGEDOUT_DONE, Carries::Nothing, "loggedOut", {}},
        {"logOutting", EVT_NETWORK_LOST, Carries::Nothing, "broken", {"Broken"}},
        {"logOutting", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},

        {"retryLogin", EVT_APP_AUTH, Carries::Nothing, "authoring", {"LoginStart", "DoLogin"}},
        {"retryLogin", EVT_LOGIN_CANCEL, Carries::Nothing, "loggedOut", {"LoginFailed"}},
        {"retryLogin", EVT_LOGIN_CANCEL, Carries::ServerError, "loggedOut", {"LoginFailed 3/500"}},
        {"retryLogin", EVT_NETWORK_CANNOTREACH, Carries::TransportError, "broken", {"LoginFailed 1/7"}},
        {"retryLogin", EVT_NETWORK_CANNOTREACH, Carries::Nothing, "broken", {"LoginFailed"}},
        {"retryLogin", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},

        {"broken", EVT_APP_AUTH, Carries::Nothing, "authoring", {"LoginStart", "DoLogin"}},
        {"broken", EVT_NETWORK_RECOVER, Carries::Nothing, "retryLogin", {"+EVT_APP_AUTH"}},
        {"broken", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},

        {"exiting", EVT_EXITED, Carries::Nothing, "exited", {"Exited"}},
        {"exiting", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},
        // The time-out's own EXITED, then the entry's.
        {"exiting", kTimeOut, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED", "+EVT_EXITED"}},

        {"exited", EVT_EXITING, Carries::Nothing, "exiting", {"Exiting", "+EVT_EXITED"}},
    };
    return cells;
}

// The nine states, under the names reach accepts.
const std::vector<std::string> kStates = {"loggedOut", "authoring", "authrized", "apiReady", "logOutting",
                                          "retryLogin", "broken", "exiting", "exited"};

std::string EventName(int event) { return event == kTimeOut ? "time-out" : NetworkMachineEvent::idName(event); }

// Offers one event (tied to the current attempt, as replies and follow-ups are).
void Offer(MachineHarness& h, int event, Carries carries) {
    // A time-out carries nothing, so carries is ignored for it.
    if (event == kTimeOut)
        h.timeOut();
    else
        h.send(event, Make(carries), h.m().attempt());
}

TEST(MachineTableTest, EveryListedTransition) {
    for (const Cell& cell : Table()) {
        SCOPED_TRACE(std::string(cell.state) + " + " + EventName(cell.event));
        // A fresh harness per cell, so no clock, attempt or queue carries over from the cell
        // before.
        MachineHarness h;
        h.reach(cell.state);
        Offer(h, cell.event, cell.carries);
        EXPECT_EQ(h.state(), cell.next);
        EXPECT_EQ(h.actions(), cell.actions);
    }
}

TEST(MachineTableTest, EveryOtherCellChangesNothing) {
    // Keyed without what the event carries, so a pair listed for one kind of error is skipped for
    // every kind.
    std::set<std::pair<std::string, int>> listed;
    for (const Cell& cell : Table())
        listed.emplace(cell.state, cell.event);
    int checked = 0;
    for (const std::string& state : kStates) {
        // Runs from kTimeOut (-1) to EVT_NETWORK_TESTING; the count check below takes this range
        // as 14 values.
        for (int event = kTimeOut; event <= EVT_NETWORK_TESTING; ++event) {
            if (listed.count({state, event}))
                continue;
            SCOPED_TRACE(state + " + " + EventName(event));
            MachineHarness h;
            h.reach(state);
            const std::string meta = h.meta();
            // The three events that can carry an error get a server error, so these unlisted pairs
            // are checked with a non-null error attached.
            Offer(h, event, event == EVT_LOGIN_OPTION_FAILED || event == EVT_LOGIN_CANCEL ||
                                    event == EVT_NETWORK_CANNOTREACH
                                ? Carries::ServerError
                                : Carries::Nothing);
            EXPECT_EQ(h.state(), state);
            // The meta-state must stay as well, not just the state.
            EXPECT_EQ(h.meta(), meta);
            EXPECT_TRUE(h.actions().empty());
            ++checked;
        }
    }
    // With 9 states and 14 values that is 126 pairs; the table lists 29 distinct pairs, so 97
    // unlisted ones are checked.
    EXPECT_EQ(checked, static_cast<int>(kStates.size()) * 14 - static_cast<int>(listed.size()));
}

TEST(MachineTableTest, TimeOutsCountFromTheEntryOnTheInjectedClock) {
    // Limits in milliseconds, in the same unit the clock is advanced by.
    const std::vector<std::tuple<std::string, uint64_t>> limits = {
        {"authoring", 60000}, {"authrized", 30000}, {"exiting", 5000}};
    for (const auto& [state, limit] : limits) {
        SCOPED_TRACE(state);
        MachineHarness h;
        h.exitingResult = -1;  // exiting waits for its subscriber
        // reach leaves clock at 1000000, the entry time; for authoring the pass at 1059999 must
        // change nothing and the one at 1060000 must act.
        h.reach(state);
        h.clock += limit - 1;
        h.pass();
        EXPECT_EQ(h.state(), state);
        EXPECT_TRUE(h.actions().empty()) << "one millisecond early";
        h.clock += 1;
        h.pass();
        EXPECT_NE(h.actions(), std::vector<std::string>{});
    }
}

TEST(MachineTableTest, AWaitingExitEndsByItsTimeOut) {
    MachineHarness h;
    h.exitingResult = -1;
    h.send(EVT_EXITING);
    EXPECT_EQ(h.actions(), (std::vector<std::string>{"Exiting"})) << "the subscriber holds the exit";
    // Only the time-out's EXITED is queued here; the table's exiting time-out row shows two
    // because there the entry had queued one as well.
    h.timeOut();
    EXPECT_EQ(h.actions(), (std::vector<std::string>{"Exiting", "+EVT_EXITED"}));
    // The pending EXITED is handled on this pass, moving the machine to exited.
    h.pass();
    EXPECT_EQ(h.state(), "exited");
}

TEST(MachineTableTest, TheMetaStateFollowsTheLogin) {
    MachineHarness h;
    EXPECT_EQ(h.meta(), "metaLoggedOut");
    h.reach("apiReady");
    EXPECT_EQ(h.meta(), "metaLoggedIn");
    EXPECT_TRUE(h.m().isLoggedInMeta());
    // LOGOUT enters logOutting and queues LOGGEDOUT_DONE; the next pass handles that event and
    // returns to loggedOut.
    h.send(EVT_LOGOUT);
    EXPECT_EQ(h.meta(), "metaLoggedIn") << "still logged in while logging out";
    h.pass();
    EXPECT_EQ(h.state(), "loggedOut");
    EXPECT_EQ(h.meta(), "metaLoggedOut");
    // reach goes from loggedOut through apiReady to broken, and broken counts as logged out.
    h.reach("broken");
    EXPECT_EQ(h.meta(), "metaLoggedOut");
}

// Replies and follow-ups of an earlier attempt never move a later one.
TEST(MachineTableTest, EventsOfAnEarlierAttemptAreNotTaken) {
    MachineHarness h;
    h.reach("authoring");
    const uint32_t first = h.m().attempt();
    // A transport error queues APP_AUTH for the current attempt; the pass after it re-enters
    // authoring under a new attempt number.
    h.send(EVT_LOGIN_OPTION_FAILED, new LoginError{1, 7, ""}, first);  // retry: a new attempt
    h.pass();
    ASSERT_EQ(h.state(), "authoring");
    ASSERT_NE(h.m().attempt(), first);
    h.forget();
    for (int event : {EVT_APP_AUTHDONE, EVT_LOGIN_OPTION_FAILED, EVT_LOGIN_CANCEL}) {
        SCOPED_TRACE(EventName(event));
        // Each late event, even the success reply, is tagged with the first attempt and must leave
        // state and actions alone.
        h.send(event, new LoginError{3, 500, "late"}, first);  // the error goes with the event
        EXPECT_EQ(h.state(), "authoring");
        EXPECT_TRUE(h.actions().empty());
    }
    // A reply with the current attempt is still taken.
    h.send(EVT_APP_AUTHDONE, nullptr, h.m().attempt());
    EXPECT_EQ(h.state(), "authrized");
}

TEST(MachineTableTest, EventTextForms) {
    MachineHarness h;
    EXPECT_EQ(NetworkMachineEvent(h.m(), EVT_NETWORK_TESTING, nullptr).toString(),
              "NetworkMachineEvent::EVT_NETWORK_TESTING");
    // Ids outside the named range, as 13 and -1 here, give the prefix with an empty name.
    EXPECT_EQ(NetworkMachineEvent(h.m(), 13, nullptr).toString(), "NetworkMachineEvent::");
    EXPECT_EQ(NetworkMachineEvent(h.m(), -1, nullptr).toString(), "NetworkMachineEvent::");
    // State names are the declared names, spelled as declared.
    EXPECT_EQ(h.m().authrized.name(), "authrized");
    EXPECT_EQ(h.m().logoutting_loggedOut.name(), "logoutting_loggedOut");
    EXPECT_EQ(h.m().exiting_exting_TimeOut.name(), "exiting_exting_TimeOut");
}

}  // namespace
