// The chat plug-in against a real XMPP server (prosody on loopback), loaded by the
// real application core, reporting through the real message queue.
#include "ChatPeer.h"
#include "ChatServerAddress.h"
#include "ModuleLog.h"
#include "ProsodyServer.h"
#include "NetNamespace.h"
#include "ThreadSleeps.h"

#include "EventIds.h"
#include "IAppCore.h"
#include "IIMManager.h"
#include "IMsgQueue.h"
#include "IPluginMagr.h"
#include "comm/MsgQueue.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A misbehaving chat server on 127.0.0.1: one that accepts and closes at once
// (Drop), one that accepts and never answers (Stall), and one whose accept queue
// is full, so that a connect to it never completes (Full).
class BadServer {
public:
    enum Kind { Drop, Stall, Full };

    explicit BadServer(Kind kind) : m_kind(kind) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 0) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        if (kind == Full) {
            // Fill the accept queue; later connects are left waiting by the kernel.
            for (int i = 0; i < 3; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                m_held.push_back(fd);
            }
            std::this_thread::sleep_for(100ms);
            return;
        }
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                if (m_kind == Drop)
                    ::close(fd);
                else
                    m_held.push_back(fd);
            }
        });
    }
    ~BadServer() {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
        for (const int fd : m_held)
            ::close(fd);
    }
    std::wstring address() const { return L"127.0.0.1:" + std::to_wstring(m_port); }
    int port() const { return m_port; }

private:
    Kind m_kind;
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_held;  // written by the accept thread only until it is joined
    std::thread m_thread;
};

struct Report {
    uint32_t hcode;
    intptr_t sub;
    std::wstring from;
    std::wstring body;
    void* param3;
    uint32_t levelRange;
};

// Takes every dispatched message; the strings of a chat message are its to free.
class Recorder : public IAPP_msgqueue::IMsgCallBack {
public:
    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override {
        Report r{msg->hcode, reinterpret_cast<intptr_t>(msg->param0), {}, {}, msg->param3, msg->levelRange};
        if (msg->hcode == E_EVENT_HCODE_IM && r.sub == E_IMEVENT_PARAM0_MESSAGE) {
            auto* from = static_cast<std::wstring*>(msg->param1);
            auto* body = static_cast<std::wstring*>(msg->param2);
            r.from = from ? *from : L"(null)";
            r.body = body ? *body : L"(null)";
            delete from;
            delete body;
        }
        reports.push_back(r);
    }
    std::vector<Report> reports;
};

std::string BinDir() {
    const char* dir = std::getenv("TVR_BIN_DIR");
    return dir ? dir : ".";
}

// Each test loads the core afresh and unloads it at its end, as the host does.
IAPP_interface::IAppCore* CreateCore(void*& lib) {
    lib = dlopen((BinDir() + "/libTvrAppCore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(dlsym(lib, "Instance_CreateIAppCore"));
    return create ? create() : nullptr;
}

void DestroyCore(void* lib) {
    if (auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(dlsym(lib, "Instance_DestroyIAppCore")))
        destroy();
    dlclose(lib);
}

class ChatPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new ProsodyServer;
        setupError = server->Start();
        if (setupError.empty() && (!server->AddUser("alice", "1001") || !server->AddUser("bob", "bobpass")))
            setupError = "prosodyctl could not register the test accounts";
        // The plug-in trusts the test CA through the deployment settings.
        Util::FilePathUtil::CreatePath(Util::FilePathUtil::GetAppDataConfigPath());
        std::ofstream(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath() + L"settings.ini"))
            << "CaFile=" << server->caFile() << "\n";
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(setupError.empty()) << setupError;
        core = CreateCore(coreLib);
        ASSERT_NE(core, nullptr) << dlerror();
        queue = IAPP_msgqueue::CreateMsgQueue();
        queue->AddCallBack(&recorder);
        ASSERT_NE(core->RegisterInterface(L"core_msgqueue", queue.get()), nullptr);
        void* loader = nullptr;
        ASSERT_EQ(core->QueryInterface(L"core_pluginmagr", &loader), 0);
        const std::wstring plugin = Util::StringEncoding::fromUtf8(BinDir() + "/libTvrIM.so");
        ASSERT_EQ(static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(plugin.c_str()), 0);
        void* service = nullptr;
        ASSERT_EQ(core->QueryInterface(L"IMManager", &service), 0);
        im = static_cast<IIMManager*>(service);
    }

    void TearDown() override {
        if (coreLib)
            DestroyCore(coreLib);  // unloads the plug-in, which ends any session first
        if (queue) {
            queue->RemoveAll(true);
            queue->RemoveCallBack(&recorder);
        }
    }

    // Drains the queue until a chat report with this sub-code arrives that had not
    // been dispatched when the call began.
    bool WaitFor(int sub, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        size_t seen = recorder.reports.size();
        while (std::chrono::steady_clock::now() < deadline) {
            while (queue->CallMsgQueue(1) > 0) {
            }
            for (; seen < recorder.reports.size(); ++seen)
                if (recorder.reports[seen].hcode == E_EVENT_HCODE_IM && recorder.reports[seen].sub == sub)
                    return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::vector<intptr_t> SubCodes() const {
        std::vector<intptr_t> subs;
        for (const auto& r : recorder.reports)
            subs.push_back(r.sub);
        return subs;
    }

    std::wstring Server() const { return L"localhost:" + std::to_wstring(server->port()); }

    static ProsodyServer* server;
    static std::string setupError;
    void* coreLib = nullptr;
    IAPP_interface::IAppCore* core = nullptr;
    std::unique_ptr<IAPP_msgqueue::CMsgQueue> queue;
    Recorder recorder;
    IIMManager* im = nullptr;
};

ProsodyServer* ChatPlugin::server = nullptr;
std::string ChatPlugin::setupError;

TEST_F(ChatPlugin, LogsInReceivesMessagesAndLogsOutAtTheUsersRequest) {
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", Server().c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_SUCCEED));

    const std::string text = "\xE4\xBB\x8A\xE6\x99\x9A\xE5\xBC\x80\xE9\xBB\x91\xEF\xBC\x9F game night?";
    ASSERT_TRUE(SendChatMessage(server->port(), server->caFile(), "bob", "bobpass", "alice@localhost", text));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_MESSAGE));
    const Report& got = recorder.reports.back();
    EXPECT_EQ(got.from, L"bob@localhost") << "the sender's resource is dropped";
    EXPECT_EQ(got.body, Util::StringEncoding::fromUtf8(text));
    EXPECT_EQ(got.param3, nullptr);
    EXPECT_EQ(got.levelRange, 5u);

    // Every message ends its session; the next one opens a new one and still arrives.
    ASSERT_TRUE(SendChatMessage(server->port(), server->caFile(), "bob", "bobpass", "alice@localhost", "again"));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_MESSAGE));
    EXPECT_EQ(recorder.reports.back().body, L"again");

    im->IMSDK_Logout();
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGOUT));
    EXPECT_EQ(SubCodes(), (std::vector<intptr_t>{212, 214, 214, 211}));
}

// A logged-in session with nothing to receive sleeps on its socket and its stop:
// it does not wake while the chat is quiet, and still wakes at once for a message
// and for the logout.
TEST_F(ChatPlugin, QuietSessionSleepsUntilAMessageOrTheLogoutComes) {
    const std::set<long> before = tvrtest::ThreadIds();
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", Server().c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_SUCCEED));
    // The session thread: the one thread made by the login that is still there.
    std::map<long, long> sleeps;
    for (const long tid : tvrtest::ThreadIds())
        if (!before.count(tid) && tvrtest::ThreadSleeps(tid) >= 0)
            sleeps[tid] = tvrtest::ThreadSleeps(tid);
    ASSERT_EQ(sleeps.size(), 1u);
    std::this_thread::sleep_for(3s);
    for (const auto& [tid, count] : sleeps)
        EXPECT_LE(tvrtest::ThreadSleeps(tid) - count, 3) << "the session thread woke while the chat was quiet";

    ASSERT_TRUE(SendChatMessage(server->port(), server->caFile(), "bob", "bobpass", "alice@localhost", "wake up"));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_MESSAGE, 10s));
    EXPECT_EQ(recorder.reports.back().body, L"wake up");
    const auto start = std::chrono::steady_clock::now();
    im->IMSDK_Logout();
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGOUT, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(SubCodes(), (std::vector<intptr_t>{212, 214, 211}));
}

TEST_F(ChatPlugin, WrongPasswordReportsAFailedLogin) {
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"not-the-id", Server().c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_FAILED));
    EXPECT_EQ(SubCodes(), (std::vector<intptr_t>{213}));
}

TEST_F(ChatPlugin, ServerThatCannotBeReachedReportsAFailedLogin) {
    // Nothing listens on the port of a stopped server.
    ProsodyServer gone;
    const std::wstring closed = L"localhost:" + std::to_wstring(gone.port() ? gone.port() : 1);
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", closed.c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_FAILED));
}

TEST_F(ChatPlugin, MissingUserOrServerStartsNoSession) {
    EXPECT_FALSE(im->IMSDK_Login(L"", L"1001", Server().c_str(), 1));
    EXPECT_FALSE(im->IMSDK_Login(nullptr, L"1001", Server().c_str(), 1));
    EXPECT_FALSE(im->IMSDK_Login(L"alice", L"1001", L"", 1));
    im->IMSDK_Logout();  // without a session: nothing happens
    while (queue->CallMsgQueue(1) > 0) {
    }
    EXPECT_TRUE(recorder.reports.empty());
}

TEST_F(ChatPlugin, SecondLoginEndsTheFirstSessionBeforeStarting) {
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", Server().c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_SUCCEED));
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", Server().c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_SUCCEED));
    EXPECT_EQ(SubCodes(), (std::vector<intptr_t>{212, 211, 212}));
}

TEST_F(ChatPlugin, MessageRefusedByAStoppedQueueIsReleased) {
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", Server().c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_SUCCEED));
    queue->Stop();
    ASSERT_TRUE(SendChatMessage(server->port(), server->caFile(), "bob", "bobpass", "alice@localhost", "lost"));
    std::this_thread::sleep_for(500ms);
    while (queue->CallMsgQueue(1) > 0) {
    }
    for (const auto& r : recorder.reports)
        EXPECT_NE(r.sub, E_IMEVENT_PARAM0_MESSAGE);
    // The refused strings are freed by the plug-in (the leak checker would say otherwise).
}

// A logout issued at once, or while the connect or the stream is still under
// way, ends that session (211) within a few seconds, whatever the server does;
// no call on the user-interface thread waits long.
TEST_F(ChatPlugin, LogoutRightAfterLoginEndsTheSessionWhateverTheServerDoes) {
    BadServer stall(BadServer::Stall), full(BadServer::Full);
    struct Case {
        const char* name;
        std::wstring server;
        std::chrono::milliseconds before;  // between login and logout
    };
    const Case cases[] = {
        {"prosody, at once", Server(), 0ms},
        {"stalling server, at once", stall.address(), 0ms},
        {"stalling server, during the stream", stall.address(), 300ms},
        {"full accept queue, at once", full.address(), 0ms},
        {"full accept queue, during the connect", full.address(), 300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.reports.clear();
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", c.server.c_str(), 1));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        std::this_thread::sleep_for(c.before);
        start = std::chrono::steady_clock::now();
        im->IMSDK_Logout();
        ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGOUT, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        const std::vector<intptr_t> subs = SubCodes();
        EXPECT_EQ(std::count(subs.begin(), subs.end(), E_IMEVENT_PARAM0_LOGIN_FAILED), 0);
        EXPECT_EQ(subs.back(), E_IMEVENT_PARAM0_LOGOUT);
    }
}

TEST_F(ChatPlugin, ServerThatDropsTheConnectionReportsAFailedLogin) {
    BadServer drop(BadServer::Drop);
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", drop.address().c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_FAILED, 10s));
    EXPECT_EQ(SubCodes(), (std::vector<intptr_t>{213}));
}

// Shut-down while the session thread is still connecting ends promptly.
TEST_F(ChatPlugin, ShutdownDuringAConnectIsPrompt) {
    BadServer full(BadServer::Full);
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", full.address().c_str(), 1));
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    DestroyCore(coreLib);
    coreLib = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// The threads of this process, by id.
std::set<std::string> Threads() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

// The first IPv4 name server of the resolver's settings; 127.0.0.1 when none.
std::string NameServer() {
    std::ifstream conf("/etc/resolv.conf");
    for (std::string word; conf >> word;) {
        std::string address;
        in_addr parsed{};
        if (word == "nameserver" && conf >> address && ::inet_pton(AF_INET, address.c_str(), &parsed) == 1)
            return address;
    }
    return "127.0.0.1";
}

// The chat server's name is being looked up when the session is given up and
// the plug-in unloaded; the look-up ends after that, and nothing of it runs in
// the plug-in's code any more. In a network namespace of its own, the name
// server is a socket of the test, which answers only once the plug-in is gone.
TEST(ChatLookup, ALookupGivenUpEndsAfterThePlugInIsUnloaded) {
    const auto body = [] {
        ASSERT_TRUE(tvrtest::NetNamespace::ip({"link", "set", "lo", "up"}));
        const std::string server = NameServer();
        if (server.rfind("127.", 0) != 0)
            ASSERT_TRUE(tvrtest::NetNamespace::ip({"addr", "add", server + "/32", "dev", "lo"}));
        const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        ASSERT_EQ(::inet_pton(AF_INET, server.c_str(), &at.sin_addr), 1);
        ASSERT_EQ(::bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);

        void* coreLib = nullptr;
        IAPP_interface::IAppCore* core = CreateCore(coreLib);
        ASSERT_NE(core, nullptr) << dlerror();
        auto queue = IAPP_msgqueue::CreateMsgQueue();
        Recorder recorder;
        queue->AddCallBack(&recorder);
        ASSERT_NE(core->RegisterInterface(L"core_msgqueue", queue.get()), nullptr);
        void* loader = nullptr;
        ASSERT_EQ(core->QueryInterface(L"core_pluginmagr", &loader), 0);
        const std::string plugin = BinDir() + "/libTvrIM.so";
        ASSERT_EQ(static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(
                      Util::StringEncoding::fromUtf8(plugin).c_str()),
                  0);
        void* service = nullptr;
        ASSERT_EQ(core->QueryInterface(L"IMManager", &service), 0);
        const std::set<std::string> before = Threads();
        ASSERT_TRUE(static_cast<IIMManager*>(service)->IMSDK_Login(L"alice", L"1001", L"chat.example.invalid:5222", 1));

        // The look-up asks the name server, which keeps it waiting.
        pollfd asked{dns, POLLIN, 0};
        ASSERT_EQ(::poll(&asked, 1, 30000), 1) << "no name query came";
        DestroyCore(coreLib);
        void* again = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(again, nullptr) << "the plug-in stays loaded";

        // Every query hears there is no such name, until no thread the login
        // started is left: the session's was joined at the unload, the
        // look-up's ends after its answer.
        auto leftOver = [&] {
            const std::set<std::string> now = Threads();
            return std::any_of(now.begin(), now.end(), [&](const std::string& id) { return !before.count(id); });
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (leftOver() && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&asked, 1, 10) != 1)
                continue;
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                ::recvfrom(dns, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 4)
                continue;
            query[2] |= 0x80;                       // a response
            query[3] = (query[3] & 0xF0) | 3;       // no such name
            ::sendto(dns, query, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
        EXPECT_FALSE(leftOver()) << "the look-up did not end";
        queue->RemoveAll(true);
        queue->RemoveCallBack(&recorder);
        ::close(dns);
    };
    RUN_IN_NAMESPACE(body);
}

TEST(ChatServerAddress, LoopbackHostsAndPorts) {
    struct Case {
        std::string server;
        std::string host;
        int port;
        bool loopback;
    };
    const Case cases[] = {
        {"localhost:5222", "localhost", 5222, true},
        {"127.0.0.1", "127.0.0.1", -1, true},
        {"127.8.9.10:1", "127.8.9.10", 1, true},
        {"::1", "::1", -1, true},
        {"chat.example.org:5222", "chat.example.org", 5222, false},
        {"10.0.0.1:5222", "10.0.0.1", 5222, false},
        {"localhost.example.org", "localhost.example.org", -1, false},
        {"128.0.0.1:99999", "128.0.0.1:99999", -1, false},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        ChatServerAddress::Split(c.server, host, port);
        EXPECT_EQ(host, c.host) << c.server;
        EXPECT_EQ(port, c.port) << c.server;
        EXPECT_EQ(ChatServerAddress::IsLoopback(host), c.loopback) << c.server;
    }
}

// The server's announced shut-down (a development platform ended with the
// client) ends the session as failed, and is told in the log as what happened,
// not as an error: nobody has to act on it.
TEST_F(ChatPlugin, ServerShutdownEndsTheSessionAsFailed) {
    ProsodyServer own(server->dir());
    ASSERT_EQ(own.Start(), "");
    ASSERT_TRUE(own.AddUser("carol", "2002"));
    const std::wstring address = L"localhost:" + std::to_wstring(own.port());
    ASSERT_TRUE(im->IMSDK_Login(L"carol", L"2002", address.c_str(), 1));
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_SUCCEED));
    TvrTestSupport::ModuleLog log("TvrIM");
    own.Stop();
    ASSERT_TRUE(WaitFor(E_IMEVENT_PARAM0_LOGIN_FAILED));
    EXPECT_EQ(SubCodes(), (std::vector<intptr_t>{212, 213}));
    // The plug-in's log keeps warnings and errors.
    const std::string logged = log.Since();
    EXPECT_EQ(logged.find(" ERR "), std::string::npos) << logged;
    EXPECT_EQ(logged.find(" WARN "), std::string::npos) << logged;
}

}  // namespace
