// The local address list, the default-route check and the address-change watch,
// on interfaces that the tests add in network namespaces of their own.
#include "NetNamespace.h"
#include "netwatch/AddressChangeWatch.h"
#include "netwatch/ConnectivityCheck.h"
#include "netwatch/LocalAddresses.h"
#include "netwatch/WaitableEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using tvrtest::NetNamespace;

namespace {

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Runs in the process's own namespace, so it checks whatever addresses the machine has; rfind at
// position 0 tests for a prefix.
TEST(LocalAddressesTest, NeverListsLoopbackOrLinkLocal) {
    for (const std::string& a : Util::LocalAddresses::list()) {
        EXPECT_NE(a.rfind("127.", 0), 0u) << a;
        EXPECT_NE(a, "::1");
        EXPECT_NE(a.rfind("fe80:", 0), 0u) << a;
    }
}

TEST(LocalAddressesTest, FollowsTheInterfacesIPv4AndIPv6) {
    RUN_IN_NAMESPACE([] {
        NetNamespace::ip({"link", "set", "lo", "up"});
        // A fresh namespace has only its loopback interface, whose addresses the list skips.
        EXPECT_TRUE(Util::LocalAddresses::list().empty()) << "only loopback so far";
        if (!NetNamespace::addInterface("tvr0")) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        ASSERT_TRUE(NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"}));
        ASSERT_TRUE(NetNamespace::ip({"addr", "add", "2001:db8::10/64", "dev", "tvr0", "nodad"}));
        auto list = Util::LocalAddresses::list();
        EXPECT_TRUE(Has(list, "192.0.2.10"));
        EXPECT_TRUE(Has(list, "2001:db8::10"));
        // Exactly two, because addInterface turns off IPv6 link-local address generation and the
        // list would skip such an address anyway.
        EXPECT_EQ(list.size(), 2u) << "no link-local address";
        // Setting the link down clears IFF_UP and IFF_RUNNING, and the list requires both.
        ASSERT_TRUE(NetNamespace::ip({"link", "set", "tvr0", "down"}));
        EXPECT_TRUE(Util::LocalAddresses::list().empty()) << "an interface that is down has no usable address";
    });
}

// Each step adds or removes one address or route in the test's own namespace and checks the answer
// again.
TEST(ConnectivityCheckTest, AnswersByTheDefaultRoute) {
    RUN_IN_NAMESPACE([] {
        EXPECT_FALSE(Util::ConnectivityCheck::hasDefaultRoute());
        if (!NetNamespace::addInterface("tvr0")) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        ASSERT_TRUE(NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"}));
        EXPECT_FALSE(Util::ConnectivityCheck::hasDefaultRoute()) << "an address alone leads nowhere";
        ASSERT_TRUE(NetNamespace::ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tvr0"}));
        EXPECT_TRUE(Util::ConnectivityCheck::hasDefaultRoute());
        ASSERT_TRUE(NetNamespace::ip({"route", "del", "default"}));
        EXPECT_FALSE(Util::ConnectivityCheck::hasDefaultRoute());
        ASSERT_TRUE(NetNamespace::ip({"addr", "add", "2001:db8::10/64", "dev", "tvr0", "nodad"}));
        // The IPv4 default route is gone by now, so only this IPv6 one can make the check true.
        ASSERT_TRUE(NetNamespace::ip({"-6", "route", "add", "default", "via", "2001:db8::1", "dev", "tvr0"}));
        EXPECT_TRUE(Util::ConnectivityCheck::hasDefaultRoute()) << "an IPv6 default route counts as well";
    });
}

// A burst of address additions must give a single wake. After discardPending, a set stop event
// ends each later wait, even with a change pending.
TEST(AddressChangeWatchTest, ABurstWakesOnceAndTheStopEventWins) {
    RUN_IN_NAMESPACE([] {
        if (!NetNamespace::addInterface("tvr0")) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        Util::AddressChangeWatch watch;
        ASSERT_TRUE(watch.isOpen()) << watch.error();
        Util::WaitableEvent stop;
        // ipBatch applies the three additions from one ip process, so they land as a burst.
        ASSERT_TRUE(NetNamespace::ipBatch({"addr add 192.0.2.10/24 dev tvr0", "addr add 192.0.2.11/24 dev tvr0",
                                           "addr add 192.0.2.12/24 dev tvr0"}));
        EXPECT_EQ(watch.waitForChange(stop), Util::AddressChangeWatch::Wake::Changed);
        watch.discardPending();

        // Nothing of the burst is left: only the stop event ends the next wait.
        std::thread stopper([&] {
            // The delay lets the wait block first, so Stopped comes from the signal and not from a
            // leftover change.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.signal();
        });
        EXPECT_EQ(watch.waitForChange(stop), Util::AddressChangeWatch::Wake::Stopped);
        stopper.join();

        // A change that comes while the stop event is set still loses to it.
        ASSERT_TRUE(NetNamespace::ip({"addr", "del", "192.0.2.10/24", "dev", "tvr0"}));
        // The stop event is still set, since a WaitableEvent never resets.
        EXPECT_EQ(watch.waitForChange(stop), Util::AddressChangeWatch::Wake::Stopped);
    });
}

TEST(AddressChangeWatchTest, RouteAndLinkChangesWakeItToo) {
    RUN_IN_NAMESPACE([] {
        if (!NetNamespace::addInterface("tvr0") || !NetNamespace::ip({"addr", "add", "192.0.2.10/24", "dev", "tvr0"})) {
            ADD_FAILURE() << "cannot add a test interface";
            return;
        }
        // Opened before the route change it is expected to report.
        Util::AddressChangeWatch watch;
        Util::WaitableEvent stop;
        ASSERT_TRUE(NetNamespace::ip({"route", "add", "default", "via", "192.0.2.1", "dev", "tvr0"}));
        EXPECT_EQ(watch.waitForChange(stop), Util::AddressChangeWatch::Wake::Changed);
        watch.discardPending();
        // A link state change, not an address or route change, must wake the watch here.
        ASSERT_TRUE(NetNamespace::ip({"link", "set", "tvr0", "down"}));
        EXPECT_EQ(watch.waitForChange(stop), Util::AddressChangeWatch::Wake::Changed);
    });
}

// After one signal every wait succeeds, both one with a zero timeout and one with no limit.
TEST(WaitableEventTest, StaysSignalled) {
    Util::WaitableEvent e;
    EXPECT_FALSE(e.isSignalled());
    // While the event is unsignalled, a 20 ms wait times out and returns false.
    EXPECT_FALSE(e.wait(20));
    e.signal();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(-1));
    EXPECT_TRUE(e.isSignalled());
}

}  // namespace
