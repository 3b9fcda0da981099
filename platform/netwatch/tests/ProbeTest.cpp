// The probe's means: the ICMP echo library, the raw-socket echo over Boost.Asio
// and the bounded TCP connect, against 127.0.0.1 and, where ICMP must go
// unanswered, inside a network namespace whose kernel ignores echo requests.
#include "NetNamespace.h"
#include "netwatch/HostResolver.h"
#include "netwatch/IcmpLibrary.h"
#include "netwatch/IcmpPinger.h"
#include "netwatch/TcpProbe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tvrtest::NetNamespace;

namespace {

// The ICMP library is looked for in TVR_BIN_DIR, or in the current directory when that variable is
// unset.
std::string IcmpLibraryPath() {
    const char* bin = std::getenv("TVR_BIN_DIR");
    return std::string(bin ? bin : ".") + "/libicmp.so";
}

// A listening socket on 127.0.0.1 and a free port (one that was bound and closed).
struct Ports {
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one
    // it chose.
    Ports() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 4);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
        open = ntohs(a.sin_port);
        const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A second socket bound to port 0 gets a different free port; it is closed without
        // listening, so a connect there is refused.
        a.sin_port = 0;
        ::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &size);
        closed = ntohs(a.sin_port);
        ::close(other);
    }
    ~Ports() { ::close(listener); }
    int listener;
    unsigned short open, closed;
};

bool IgnoreEchoRequests() {
    // The setting is per network namespace, and callers use it only inside one; the stream state
    // after close shows whether the write went through.
    std::ofstream out("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    out << "1\n";
    out.close();
    return !out.fail();
}

// Inside a test's namespace: the loopback up, and no echo request answered.
// False, with the reason in why, when the kernel cannot be made to ignore them.
bool SilentLoopback(std::string& why) {
    NetNamespace::ip({"link", "set", "lo", "up"});
    if (IgnoreEchoRequests())
        return true;
    why = "cannot make the kernel ignore echo requests";
    return false;
}

TEST(IcmpMessageTest, ChecksumFollowsRfc1071) {
    // Worked example: 0x0001 + 0xf203 + 0xf4f5 + 0xf6f7 = 0x2ddf0, which folds to 0xddf0 + 0x2 =
    // 0xddf2, whose complement is 0x220d.
    const unsigned char sample[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(StatusPing::IcmpPinger::checksum(sample, sizeof sample), 0x220d);
    // The single byte counts as 0x0100, whose complement is 0xfeff.
    const unsigned char odd[] = {0x01};
    EXPECT_EQ(StatusPing::IcmpPinger::checksum(odd, 1), 0xfeff) << "an odd last byte is a high byte";
}

TEST(IcmpMessageTest, RequestLayout) {
    const std::string m = StatusPing::IcmpPinger::buildRequest(0x1234, 1);
    // 8 header bytes plus the 24-byte body without its terminating NUL.
    ASSERT_EQ(m.size(), 32u);
    EXPECT_EQ(m[0], 8);
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(static_cast<unsigned char>(m[4]), 0x12);
    EXPECT_EQ(static_cast<unsigned char>(m[5]), 0x34);
    EXPECT_EQ(m[6], 0);
    EXPECT_EQ(m[7], 1);
    EXPECT_EQ(m.substr(8), "\"Hello!\" from Asio ping.");
    EXPECT_EQ(StatusPing::IcmpPinger::checksum(reinterpret_cast<const unsigned char*>(m.data()), m.size()), 0)
        << "a message with its checksum sums to zero";
}

// The open port accepts straight away, the closed one is refused well before the 2-second bound,
// and an empty host fails before any lookup.
TEST(TcpProbeTest, ConnectsToAListenerOnlyAndWithinItsBound) {
    Ports ports;
    EXPECT_TRUE(Util::TcpProbe::connect("127.0.0.1", ports.open, 2000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Util::TcpProbe::connect("127.0.0.1", ports.closed, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a refusal ends at once";
    EXPECT_FALSE(Util::TcpProbe::connect("", ports.open, 2000));
}

TEST(HostResolverTest, NumericAndLocalNames) {
    uint32_t a = 0;
    ASSERT_TRUE(Util::HostResolver::firstIPv4("127.0.0.1", a));
    // firstIPv4 yields network byte order, hence the comparison with htonl.
    EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(Util::HostResolver::firstIPv4("", a));
}

TEST(IcmpLibraryTest, AMissingLibraryIsReported) {
    // A path that cannot exist makes dlopen fail, so none of the library's functions are
    // available.
    Util::IcmpLibrary missing("/nonexistent/libicmp.so");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_FALSE(missing.isComplete());
    EXPECT_FALSE(missing.loadError().empty());
}

TEST(IcmpLibraryTest, EchoesTo127001) {
    Util::IcmpLibrary lib(IcmpLibraryPath());
    ASSERT_TRUE(lib.isComplete()) << lib.loadError();
    IcmpHandle h = lib.createFile();
    if (!h)
        GTEST_SKIP() << "no right to open an ICMP socket";
    const char request[] = "zzzzzzzz";
    std::vector<unsigned char> reply(sizeof(IcmpEchoReply) + 8);
    errno = 0;
    // A 4-byte reply buffer is smaller than one reply record, so sendEcho returns 0 and sets errno
    // to IP_BUF_TOO_SMALL.
    EXPECT_EQ(lib.sendEcho(h, htonl(INADDR_LOOPBACK), request, 8, nullptr, reply.data(), 4, 1000), 0u);
    EXPECT_EQ(errno, static_cast<int>(IP_BUF_TOO_SMALL));
    ASSERT_EQ(lib.sendEcho(h, htonl(INADDR_LOOPBACK), request, 8, nullptr, reply.data(), reply.size(), 2000), 1u);
    const auto* record = reinterpret_cast<const IcmpEchoReply*>(reply.data());
    EXPECT_EQ(record->Address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(record->Status, IP_SUCCESS);
    ASSERT_EQ(record->DataSize, 8);
    EXPECT_EQ(std::string(static_cast<const char*>(record->Data), 8), "zzzzzzzz");
    EXPECT_NE(lib.closeHandle(h), 0);
}

TEST(IcmpLibraryTest, AnUnansweredEchoTimesOut) {
    std::string why;
    // Inside a namespace that ignores echo requests, the send must end at its 300 ms timeout. Any
    // reason to give up goes into why and turns the test into a skip.
    bool ran = NetNamespace::run(
        [&] {
            if (!SilentLoopback(why))
                return;
            Util::IcmpLibrary lib(IcmpLibraryPath());
            ASSERT_TRUE(lib.isComplete());
            IcmpHandle h = lib.createFile();
            if (!h) {
                why = "no right to open an ICMP socket";
                return;
            }
            std::vector<unsigned char> reply(sizeof(IcmpEchoReply) + 8);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(lib.sendEcho(h, htonl(INADDR_LOOPBACK), "zzzzzzzz", 8, nullptr, reply.data(), reply.size(), 300),
                      0u);
            EXPECT_EQ(errno, static_cast<int>(IP_REQ_TIMED_OUT));
            // At least the 300 ms timeout, allowing 10 ms of slack.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
            lib.closeHandle(h);
        },
        &why);
    // Skips when the namespace could not be made or the body left a reason.
    if (!ran || !why.empty())
        GTEST_SKIP() << why;
}

struct PingResult {
    // Keeps the last report and counts the reports, so a test can check that there was exactly
    // one.
    void on(unsigned long long total, unsigned short sent) {
        this->total = total;
        this->sent = sent;
        ++calls;
    }
    unsigned long long total = 0;
    unsigned short sent = 0;
    int calls = 0;
};

// Runs one raw-socket probe on io until it reports, or up to the deadline.
// Returns false when the raw socket may not be opened.
bool RunPinger(const std::string& host, uint64_t timeoutMs, PingResult& result) {
    boost::asio::io_context io;
    std::unique_ptr<StatusPing::IcmpPinger> pinger;
    try {
        // A raw socket needs privileges: only a refusal of rights turns into false, and other
        // errors still propagate.
        pinger = std::make_unique<StatusPing::IcmpPinger>(io, host, timeoutMs);
    } catch (const boost::system::system_error& e) {
        if (e.code() == boost::asio::error::access_denied || e.code() == boost::asio::error::no_permission)
            return false;
        throw;
    }
    // Setting the callback after construction is enough, because the pinger's handlers run only
    // inside the io calls below.
    pinger->OnResult.set(std::bind_front(&PingResult::on, &result));
    // Handlers run one at a time until the first report, or until 5 seconds past the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + 5000);
    while (result.calls == 0 && std::chrono::steady_clock::now() < deadline)
        io.run_one_for(std::chrono::milliseconds(100));
    // A late reply must not report a second time.
    io.run_for(std::chrono::milliseconds(200));
    return true;
}

TEST(IcmpPingerTest, A127001ReplyReportsItsTravelTime) {
    PingResult r;
    if (!RunPinger("127.0.0.1", 5000, r))
        GTEST_SKIP() << "no right to open a raw socket";
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.sent, 1);
    EXPECT_LT(r.total, 5000u);
}

// With echoes ignored, the only report comes from the timer and carries exactly the 1000 ms
// timeout.
TEST(IcmpPingerTest, NoReplyReportsTheTimeOut) {
    std::string why;
    bool ran = NetNamespace::run(
        [&] {
            if (!SilentLoopback(why))
                return;
            PingResult r;
            if (!RunPinger("127.0.0.1", 1000, r)) {
                why = "no right to open a raw socket";
                return;
            }
            EXPECT_EQ(r.calls, 1);
            EXPECT_EQ(r.total, 1000u);
        },
        &why);
    if (!ran || !why.empty())
        GTEST_SKIP() << why;
}

TEST(IcmpPingerTest, AnUnresolvableHostThrows) {
    boost::asio::io_context io;
    // An empty host fails to resolve inside the constructor, and the exception escapes it.
    EXPECT_THROW(StatusPing::IcmpPinger(io, "", 1000), std::exception);
}

}  // namespace
