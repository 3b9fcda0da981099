// The address watch and the connectivity handlers, on interfaces and routes that
// the tests change in network namespaces of their own (documentation addresses
// only; nothing leaves the machine).
#include "MachineHarness.h"
#include "NetNamespace.h"
#include "NetworkAddrDetection.h"
#include "NetworkPing.h"
#include "ProbeSupport.h"
#include "UserSettings.h"

#include "INetworkDetectionNotifier.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

using namespace network;
using nettest::CanOpenRawSocket;
using nettest::MachineHarness;
using tvrtest::NetNamespace;
using tvrtest::WriteUserSettings;

namespace {

using Clock = std::chrono::steady_clock;

// Collects every connect-state report under a lock, so the test can read the list while reports
// are appended from another thread; ping reports are ignored.
class Reports : public INetworkDetectionNotifier {
public:
    void onNotifierConnectState(int state) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_states.push_back(state);
    }
    void onNotifierNetworkPing(int) override {}
    // Returns a copy taken under the lock, so callers can compare it without holding the lock.
    std::vector<int> states() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_states;
    }
    // Waits (generously) until there are n reports.
    std::vector<int> wait(size_t n, int seconds = 15) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline && states().size() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return states();
    }

private:
    std::mutex m_lock;
    std::vector<int> m_states;
};

// Passes of the machine set until pred holds or the deadline.
template <class Pred>
bool PassUntil(MachineHarness& h, Pred pred, int seconds = 15) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        h.pass();
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(AddressWatchTest, OneReportPerBurstAndNoneAfterShutDown) {
    RUN_IN_NAMESPACE([] {
        // Every step is a separate command that may fail in a namespace without rights, so any
        // failure ends the test with one message.
        if (!NetNamespace::addInterface("tvr0") || !NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"})) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        Reports reports;
        NetworkAddrDetection watch(&reports);
        watch.openDetection();
        watch.openDetection();  // running already: nothing more
        // Without this pause the later changes could happen before the watch is listening, and the
        // expected report would never arrive.
        std::this_thread::sleep_for(std::chrono::seconds(1));  // let it subscribe

        // The three additions go in one batch so they land well within a second, and the watch
        // must merge them into a single report.
        ASSERT_TRUE(NetNamespace::ipBatch({"addr add 192.0.2.11/24 dev tvr0", "addr add 192.0.2.12/24 dev tvr0",
                                           "addr add 192.0.2.13/24 dev tvr0"}));
        EXPECT_EQ(reports.wait(1), std::vector<int>{3});
        // Waits long enough for any late second report from the same burst to show up.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(reports.states(), std::vector<int>{3}) << "three changes within a second: one report";

        ASSERT_TRUE(NetNamespace::ip({"addr", "flush", "dev", "tvr0"}));
        EXPECT_EQ(reports.wait(2), (std::vector<int>{3, 1})) << "nothing left but loopback";

        // Times the shut-down, which must end within 3 s while the watch is idle.
        const auto start = Clock::now();
        watch.shutdownDetection();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        EXPECT_FALSE(watch.isRunning());
        // A change after the shut-down must not be reported: the count stays at the two reports
        // seen before.
        ASSERT_TRUE(NetNamespace::ip({"addr", "add", "192.0.2.14/24", "dev", "tvr0"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(reports.states().size(), 2u) << "no report after the shut-down";
        watch.openDetection();  // the stop event stays set: ends at once
        watch.shutdownDetection();
    });
}

TEST(AddressWatchTest, ShuttingDownWhileAChangeSettlesSendsNoReport) {
    RUN_IN_NAMESPACE([] {
        if (!NetNamespace::addInterface("tvr0")) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        Reports reports;
        NetworkAddrDetection watch(&reports);
        watch.openDetection();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The shut-down follows this change after 300 ms, before a burst has had its second to
        // settle. No report may come from it.
        ASSERT_TRUE(NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        watch.shutdownDetection();
        EXPECT_TRUE(reports.states().empty());
    });
}

// Logged in, the address goes: broken and message 104's notification; it comes
// back without a way out: still broken; the default route returns: the login
// starts again by itself.
TEST(ConnectivityTest, TheMachineFollowsTheNetworkAwayAndBack) {
    RUN_IN_NAMESPACE([] {
        if (!NetNamespace::addInterface("tvr0") || !NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"}) ||
            !NetNamespace::ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tvr0"})) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        MachineHarness h;
        h.controller.startup();
        h.reach("apiReady");  // opens the watch
        // Gives the watch opened at apiReady time to subscribe, as in the watch tests above.
        std::this_thread::sleep_for(std::chrono::seconds(1));

        ASSERT_TRUE(NetNamespace::ip({"addr", "flush", "dev", "tvr0"}));
        ASSERT_TRUE(PassUntil(h, [&] { return h.state() == "broken"; }));
        EXPECT_EQ(h.log, (std::vector<std::string>{"Broken"}));
        EXPECT_TRUE(h.controller.networkLost());

        ASSERT_TRUE(NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"}));
        // The predicate never holds, so this just runs passes for 3 s; the state must still be
        // broken afterwards.
        PassUntil(h, [] { return false; }, 3);
        EXPECT_EQ(h.state(), "broken") << "an address without a way out is not the network back";

        ASSERT_TRUE(NetNamespace::ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tvr0"}));
        // Only the returning default route restarts the login on its own; the log then grows by
        // the start and the login request.
        ASSERT_TRUE(PassUntil(h, [&] { return h.state() == "authoring"; }));
        EXPECT_EQ(h.log, (std::vector<std::string>{"Broken", "LoginStart", "DoLogin"}));
        h.controller.shutdown();
    });
}

TEST(ConnectivityTest, ANewerSystemAsksTheSystemAndNeverProbes) {
    // Points the probe at loopback. The settings are written before entering the namespace.
    WriteUserSettings("ProbeHost=127.0.0.1\n");
    RUN_IN_NAMESPACE([] {
        // Only the loopback link is up here, so there is no default route and the system reports
        // itself offline.
        NetNamespace::ip({"link", "set", "lo", "up"});
        MachineHarness h;
        // System type 10 takes the branch that asks the system about its state and never starts a
        // probe.
        h.controller.setSystemType(10);
        h.controller.startup();
        h.controller.onNotifierConnectState(3);
        EXPECT_EQ(h.followUps(), std::vector<std::string>{"+EVT_NETWORK_LOST"}) << "no default route here";
        EXPECT_TRUE(h.controller.networkLost());
        // Waits for any recovery a probe could bring; none may come.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(h.followUps(), std::vector<std::string>{"+EVT_NETWORK_LOST"}) << "no probe, so no recovery";

        // Afterwards the follow-ups must start out empty, so each later check sees only what the
        // next call adds.
        h.forget();
        h.controller.onNotifierNetworkPing(1);
        EXPECT_TRUE(h.followUps().empty()) << "a failed probe on a system that is offline";
        // A default route is added so the system now reports itself online; the same failed probe
        // result must then give a recovery.
        if (!NetNamespace::addInterface("tvr0") || !NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"}) ||
            !NetNamespace::ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tvr0"})) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        h.controller.onNotifierNetworkPing(1);
        EXPECT_EQ(h.followUps(), std::vector<std::string>{"+EVT_NETWORK_RECOVER"})
            << "a failed probe on a system that says it is online";
        h.forget();
        h.controller.onNotifierConnectState(3);
        EXPECT_EQ(h.followUps(), std::vector<std::string>{"+EVT_NETWORK_RECOVER"});
        h.controller.shutdown();
    });
}

TEST(ConnectivityTest, AnOlderSystemCountsAChangeAsALossUntilTheProbeAnswers) {
    // The probe on an older system needs a raw socket, so the test is skipped without that right.
    // It runs outside any namespace, so the loopback probe host answers.
    if (!CanOpenRawSocket())
        GTEST_SKIP() << "no right to open a raw socket";
    WriteUserSettings("ProbeHost=127.0.0.1\n");
    MachineHarness h;
    h.controller.setSystemType(7);
    h.controller.startup();
    // System type 7: a change counts as a loss at once, and the probe's answer brings the
    // recovery. The loop waits up to 15 s for both follow-ups.
    h.controller.onNotifierConnectState(3);
    EXPECT_TRUE(h.controller.networkLost());
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline && h.followUps().size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(h.followUps(), (std::vector<std::string>{"+EVT_NETWORK_LOST", "+EVT_NETWORK_RECOVER"}));

    h.forget();
    h.controller.onNotifierConnectState(3);  // the flag is set: no second loss, a new probe
    const auto again = Clock::now() + std::chrono::seconds(15);
    // A second change must give only a recovery from the new probe, since the loss flag is still
    // set.
    while (Clock::now() < again && h.followUps().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(h.followUps(), std::vector<std::string>{"+EVT_NETWORK_RECOVER"});
    h.controller.onNotifierConnectState(1);
    h.controller.shutdown();
}

TEST(ConnectivityTest, NoAddressSetsTheFlagAndAZeroReportNothing) {
    // No startup is needed for these direct calls.
    MachineHarness h;
    h.controller.onNotifierConnectState(0);
    EXPECT_TRUE(h.followUps().empty());
    EXPECT_FALSE(h.controller.networkLost());
    h.controller.onNotifierConnectState(1);
    EXPECT_EQ(h.followUps(), std::vector<std::string>{"+EVT_NETWORK_LOST"});
    EXPECT_TRUE(h.controller.networkLost());
    // Ping result 0 sends a recovery, yet the loss flag stays set, as the following check
    // requires.
    h.controller.onNotifierNetworkPing(0);
    EXPECT_EQ(h.followUps(), (std::vector<std::string>{"+EVT_NETWORK_LOST", "+EVT_NETWORK_RECOVER"}));
    EXPECT_TRUE(h.controller.networkLost()) << "the probe does not touch the flag";
}

}  // namespace
