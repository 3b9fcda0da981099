// The reachability probe end to end (NetworkPing, its runner and both means):
// 127.0.0.1 with and without the ICMP echo library, and, in a network namespace
// whose kernel ignores echo requests, the TCP fallback to an open and a closed port.
#include "NetNamespace.h"
#include "NetworkPing.h"
#include "ProbeSupport.h"
#include "UserSettings.h"

#include "util/Settings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using network::NetworkPing;
using nettest::CanOpenRawSocket;
using tvrtest::NetNamespace;
using tvrtest::WriteUserSettings;

namespace {

// The library path comes from TVR_BIN_DIR when set, else from the current directory.
std::string WithLibrary() {
    const char* bin = std::getenv("TVR_BIN_DIR");
    return std::string(bin ? bin : ".") + "/libicmp.so";
}
// A path that cannot load, so the probe runs without the echo library and uses its raw socket.
const std::string kWithoutLibrary = "/nonexistent/libicmp.so";

struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 in the zeroed address lets the kernel pick a free loopback port, which
        // getsockname then reads back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t size = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd;
    unsigned short port;
};

// Gets a port the kernel just handed out and releases it, so a connection to it is expected to be
// refused.
unsigned short ClosedPort() {
    Listener l;
    return l.port;  // closed again when l goes
}

class Results {
public:
    void on(int code) {
        // Results arrive from the probe's runner, so each access holds the lock.
        std::lock_guard<std::mutex> hold(m_lock);
        m_codes.push_back(code);
    }
    // Waits (generously) for n results.
    std::vector<int> wait(size_t n, int seconds = 20) {
        // Polls every 20 ms until n codes arrive or the deadline passes, and returns whatever has
        // arrived, possibly fewer than n, so a comparison fails rather than hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_codes.size() >= n)
                    return m_codes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::lock_guard<std::mutex> hold(m_lock);
        return m_codes;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_codes;
};

// Returns the codes seen once the first has arrived or 20 seconds pass; 0 stands for reached and 1
// for not, as the tests expect.
std::vector<int> Probe(const std::string& host, uint64_t timeoutMs, const std::string& library, unsigned short port) {
    NetworkPing ping(host, timeoutMs, library, port);
    Results r;
    ping.OnResult += Util::MakeDelegate(&r, &Results::on);
    ping.start();
    std::vector<int> codes = r.wait(1);
    ping.stop();
    // Unsubscribing before returning keeps the ping from reporting into r, which is destroyed
    // before ping.
    ping.OnResult -= Util::MakeDelegate(&r, &Results::on);
    return codes;
}

// Returns false when the setting cannot be written, such as without the right to change it.
bool IgnoreEchoRequests() {
    std::ofstream out("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    out << "1\n";
    out.close();
    return !out.fail();
}

TEST(PingTest, Reaches127001WithTheIcmpLibrary) {
    if (!CanOpenRawSocket())
        GTEST_SKIP() << "no right to open an ICMP socket";
    EXPECT_EQ(Probe("127.0.0.1", 5000, WithLibrary(), 80), std::vector<int>{0});
}

TEST(PingTest, Reaches127001OverTheRawSocketWithoutTheLibrary) {
    if (!CanOpenRawSocket())
        GTEST_SKIP() << "no right to open a raw socket";
    EXPECT_EQ(Probe("127.0.0.1", 5000, kWithoutLibrary, 80), std::vector<int>{0});
}

TEST(PingTest, AnEmptyHostFails) {
    // Both means, with and without the library, report 1 for an empty host.
    EXPECT_EQ(Probe("", 1000, WithLibrary(), 80), std::vector<int>{1});
    EXPECT_EQ(Probe("", 1000, kWithoutLibrary, 80), std::vector<int>{1});
}

// ICMP goes unanswered: the library's probe falls back to TCP, the raw-socket
// probe times out.
TEST(PingTest, WhereIcmpIsIgnored) {
    std::string why;
    // The body runs in a fresh network namespace; why set inside it, or run returning false, turns
    // the test into a skip.
    const bool ran = NetNamespace::run(
        [&] {
            // Loopback starts down in a new namespace, so it is brought up before anything uses
            // 127.0.0.1.
            NetNamespace::ip({"link", "set", "lo", "up"});
            if (!IgnoreEchoRequests() || !CanOpenRawSocket()) {
                why = "cannot ignore echo requests or open ICMP sockets here";
                return;
            }
            Listener open;
            const unsigned short closed = ClosedPort();
            EXPECT_EQ(Probe("127.0.0.1", 1000, WithLibrary(), open.port), std::vector<int>{0})
                << "no echo, but the TCP connection is taken";
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(Probe("127.0.0.1", 1000, WithLibrary(), closed), std::vector<int>{1}) << "refused";
            // A refused connection must end the probe well within 5 seconds of a 1000 ms time-out.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "bounded";
            EXPECT_EQ(Probe("127.0.0.1", 1000, kWithoutLibrary, open.port), std::vector<int>{1})
                << "the raw socket alone times out";
        },
        &why);
    if (!ran || !why.empty())
        GTEST_SKIP() << why;
}

TEST(PingTest, ASecondStartReplacesTheFirstRunner) {
    std::string why;
    const bool ran = NetNamespace::run(
        [&] {
            NetNamespace::ip({"link", "set", "lo", "up"});
            if (!IgnoreEchoRequests() || !CanOpenRawSocket()) {
                why = "cannot ignore echo requests or open raw sockets here";
                return;
            }
            // Port 80 with the raw socket alone: echo is ignored, so a runner can only report 1
            // after its 1000 ms time-out.
            NetworkPing ping("127.0.0.1", 1000, kWithoutLibrary, 80);
            Results r;
            ping.OnResult += Util::MakeDelegate(&r, &Results::on);
            ping.start();
            ping.start();  // the first runner is shut down before it could report
            EXPECT_EQ(r.wait(1), std::vector<int>{1});
            // 1.5 seconds give a runner that outlived the second start time to add a second code,
            // which the wait below would return.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_EQ(r.wait(1), std::vector<int>{1}) << "one runner, one report";
            ping.stop();
            ping.OnResult -= Util::MakeDelegate(&r, &Results::on);
        },
        &why);
    if (!ran || !why.empty())
        GTEST_SKIP() << why;
}

TEST(PingTest, TheDestinationIsASettingOrTheStoresHost) {
    ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
    // The host comes out of the StoreHost URL with scheme, port and path dropped; an IPv6 literal
    // loses its brackets; ProbeHost, when present, wins over StoreHost.
    WriteUserSettings("StoreHost=https://store.example:8443/path\n");
    EXPECT_EQ(NetworkPing::configuredHost(), "store.example");
    WriteUserSettings("StoreHost=http://[::1]:8080\n");
    EXPECT_EQ(NetworkPing::configuredHost(), "::1");
    WriteUserSettings("StoreHost=https://store.example\nProbeHost=probe.example\n");
    EXPECT_EQ(NetworkPing::configuredHost(), "probe.example");
}

}  // namespace
