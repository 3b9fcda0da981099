#include "process/InstanceChannelClient.h"
#include "process/InstanceChannelServer.h"
#include "process/PrivateFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Platform::InstanceChannelClient;
using Platform::InstanceChannelServer;
using Result = InstanceChannelClient::Result;

namespace {

// Records what the server's handler saw; the answer it gives is settable.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> lines;
    std::atomic<bool> take{true};
    std::atomic<int> delayMs{0};

    InstanceChannelServer::Handler Handler() {
        return [this](const std::string& line) {
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
            return take.load();
        };
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(lock);
        return lines;
    }
};

TEST(InstanceChannel, HandsOverCommandLines) {
    Recorder rec;
    InstanceChannelServer server("chan-a", rec.Handler());
    ASSERT_TRUE(server.Start());
    struct stat st {};
    ASSERT_EQ(::stat(server.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    EXPECT_EQ(InstanceChannelClient::Send("chan-a", "-LG \xe6\xb8\xb8\xe6\x88\x8f \"key\"", 5000), Result::Delivered);
    EXPECT_EQ(InstanceChannelClient::Send("chan-a", "", 5000), Result::Delivered);
    rec.take = false;
    EXPECT_EQ(InstanceChannelClient::Send("chan-a", "-autorun", 5000), Result::NotTaken);
    EXPECT_EQ(rec.Lines(), (std::vector<std::string>{"-LG \xe6\xb8\xb8\xe6\x88\x8f \"key\"", "", "-autorun"}));

    EXPECT_EQ(InstanceChannelClient::Send("chan-b", "x", 5000), Result::NoInstance);
    EXPECT_EQ(InstanceChannelClient::Send("chan-a", std::string(70 * 1024, 'x'), 5000), Result::Failed);
    server.Stop();
    EXPECT_NE(::stat(server.socketPath().c_str(), &st), 0);  // removed
    EXPECT_EQ(InstanceChannelClient::Send("chan-a", "x", 5000), Result::NoInstance);
}

TEST(InstanceChannel, StaleSocketIsReplaced) {
    const std::string path = Platform::PrivateFolder::Get() + "chan-stale.sock";
    std::ofstream(path) << "left by a crashed run";
    Recorder rec;
    InstanceChannelServer server("chan-stale", rec.Handler());
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(InstanceChannelClient::Send("chan-stale", "x", 5000), Result::Delivered);
}

TEST(InstanceChannel, SlowAnswerTimesOutAndBadPeersAreDropped) {
    Recorder rec;
    InstanceChannelServer server("chan-slow", rec.Handler());
    ASSERT_TRUE(server.Start());

    // A peer that sends garbage is dropped without a call.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, server.socketPath().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, "HTTP/1.1 GET /\r\n\r\n", 18, MSG_NOSIGNAL), 18);
    char answer;
    EXPECT_LE(::recv(fd, &answer, 1, 0), 0);  // closed (or reset) without an answer
    ::close(fd);

    // A peer announcing more than the cap is dropped as well.
    const int big = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(big, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const uint32_t huge = 1u << 30;
    ASSERT_EQ(::send(big, "TVRI", 4, MSG_NOSIGNAL), 4);
    ASSERT_EQ(::send(big, &huge, 4, MSG_NOSIGNAL), 4);
    EXPECT_LE(::recv(big, &answer, 1, 0), 0);
    ::close(big);
    EXPECT_TRUE(rec.Lines().empty());

    rec.delayMs = 1500;
    EXPECT_EQ(InstanceChannelClient::Send("chan-slow", "late", 200), Result::TimedOut);
    server.Stop();
    EXPECT_EQ(rec.Lines(), std::vector<std::string>{"late"});
}

// The socket serves only peers of the same user: a peer running as another
// user (here "nobody", with the folder opened to it) is refused.
TEST(InstanceChannel, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // A runtime folder of the test's own that the other user may pass through;
    // only folders this test made are opened up.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    std::string base = "/tmp/tvr-peer-XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    ::chmod(base.c_str(), 0711);
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    Recorder rec;
    InstanceChannelServer server("chan-peer", rec.Handler());
    ASSERT_TRUE(server.Start());
    const std::string folder = Platform::PrivateFolder::Get();
    ASSERT_EQ(folder, base + "/tolvaren/");
    ::chmod(folder.c_str(), 0711);
    ::chmod(server.socketPath().c_str(), 0666);

    // The peer reaches the socket from inside its folder, so that the modes of
    // the folders above (the machine's /tmp) play no part.
    const std::string socketName = server.socketPath().substr(folder.size());
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketName.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(11);
        const uint32_t size = 4;
        (void)!::send(fd, "TVRI", 4, MSG_NOSIGNAL);
        (void)!::send(fd, &size, 4, MSG_NOSIGNAL);
        (void)!::send(fd, "evil", 4, MSG_NOSIGNAL);
        char answer;
        ::_exit(::recv(fd, &answer, 1, 0) <= 0 ? 0 : 12);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(rec.Lines().empty());
    server.Stop();
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    std::filesystem::remove_all(base);
}

}  // namespace
