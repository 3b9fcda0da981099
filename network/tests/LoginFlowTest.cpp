// The login end to end, as the client runs it: the real application core and
// message queue, the request core when it is built, libTvrNetwork.so loaded by
// the plug-in loader, against the development platform server on loopback. Each
// test asserts the order of the messages that reach the plug-ins' handlers and
// of the network service's notifications.
#include "ClientRuntime.h"
#include "DevServerEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>

#include "ITvrReqCore.h"
#include "PluginEntry.h"

namespace {

using nettest::ClientRuntime;
using Log = std::vector<std::string>;

const char* const kAccount = "demo";
const char* const kPassword = "demo123";
const char* const kUserId = "demo-session-10001";  // the "sid" of the demo account's verification
const char* const kCaptcha = "1234";

using servertest::g_server;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

// A stand-in for the main core's pump: records what the service asks for; the
// test's thread runs a step only when one is asked for. WakeNow comes from any
// thread, WakeAfter from the test's.
class AskedPump : public IAPP_interface::INetworkPump {
public:
    using Clock = std::chrono::steady_clock;
    void WakeNow() override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending = true;
        m_changed.notify_all();
    }
    void WakeAfter(int64_t ms) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_due = ms < 0 ? std::nullopt : std::optional<Clock::time_point>(Clock::now() + std::chrono::milliseconds(ms));
    }
    // Waits until a step is asked for (a wake-up, or a timed request's time)
    // and uses the request up (true), or until limit passes (false).
    bool waitForAsk(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(m_lock);
        const auto until = Clock::now() + limit;
        for (;;) {
            if (m_pending) {
                m_pending = false;
                return true;
            }
            if (m_due && *m_due <= Clock::now()) {
                m_due.reset();
                return true;
            }
            if (Clock::now() >= until)
                return false;
            m_changed.wait_until(hold, m_due && *m_due < until ? *m_due : until);
        }
    }
    std::optional<Clock::time_point> due() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_due;
    }
private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_pending = false;
    std::optional<Clock::time_point> m_due;
};

class LoginFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_server, nullptr);
        ASSERT_TRUE(g_server->clearFaults());
        ASSERT_TRUE(g_server->clearRequests());
        Json::Value normal;
        normal["captcha_required"] = false;
        normal["activated"] = true;
        normal["server_error"] = "";
        ASSERT_TRUE(g_server->setData("account", normal));
        rt = std::make_unique<ClientRuntime>();
        ASSERT_NE(rt->net, nullptr);
    }
    void TearDown() override { rt.reset(); }

    bool loginSucceeded() { return rt->logged("101/205"); }
    bool loginFailed() {
        return std::any_of(rt->log.begin(), rt->log.end(), [](auto& l) {
                                     return l.rfind("101/206", 0) == 0;
                                 }); }
    bool finished() { return loginSucceeded() || loginFailed(); }
    int count(const std::string& line) { return static_cast<int>(std::count(rt->log.begin(), rt->log.end(), line)); }

    // A captcha session of the account service (its plain-HTTP twin, asked
    // directly: an HTTP/1.0 GET whose answer ends with the connection).
    std::string captchaSession() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(g_server->httpPort()));
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const std::string request = "GET /getsessionid HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                char buffer[4096];
                ssize_t n;
                while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    answer.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(fd);
        const auto body = answer.find("\r\n\r\n");
        Json::Value reply;
        Json::Reader().parse(body == std::string::npos ? std::string() : answer.substr(body + 4), reply);
        return reply["data"]["sid"].asString();
    }

    void loginAndWait() {
        ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
        ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
        ASSERT_TRUE(loginSucceeded()) << ::testing::PrintToString(rt->log);
    }

    AskedPump pump;  // outlives rt, for a runtime that uses it
    std::unique_ptr<ClientRuntime> rt;
};

TEST_F(LoginFlowTest, PasswordLoginSucceeds) {
    loginAndWait();
    EXPECT_EQ(rt->networkLog(), (Log{"n:LoginStart", "101/204", "n:LoginSucceed", "101/205"}));
    EXPECT_STREQ(rt->net->GetUserid(), kUserId);
    std::string a, b, c;
    rt->net->GetToken(&a, &b, &c);
    EXPECT_FALSE(a.empty() || b.empty() || c.empty());
    if (rt->withRequestCore()) {
        EXPECT_TRUE(rt->runUntil([&] { return rt->logged("901/401"); })) << "the user's own information";
    }
    // What the login sent: the password only as its digest.
    const Json::Value sent = g_server->requests("/sso/gettoken");
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[sent.size() - 1]["target"].asString().find(kPassword), std::string::npos);
}

// With a pump present the service asks for every step it needs: a login runs
// through on the asked-for steps alone (its replies come on the HTTP engine's
// thread), and once logged in the service asks for its state's time-out and
// nothing sooner.
TEST_F(LoginFlowTest, TheStepsTheServiceAsksForCarryALoginThrough) {
    rt.reset();
    rt = std::make_unique<ClientRuntime>(&pump);
    ASSERT_NE(rt->net, nullptr);
    const auto runAsked = [&](const std::function<bool()>& done) {
        const auto until = AskedPump::Clock::now() + std::chrono::seconds(30);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - AskedPump::Clock::now());
            if (left.count() <= 0)
                return false;
            if (pump.waitForAsk(left))
                rt->step();
        }
        return true;
    };
    ASSERT_TRUE(pump.waitForAsk(std::chrono::milliseconds(0))) << "the start-up asks for a first step";
    rt->step();

    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(runAsked([&] { return finished(); }));
    EXPECT_EQ(rt->networkLog(), (Log{"n:LoginStart", "101/204", "n:LoginSucceed", "101/205"}));

    // Logged in: every state of the machine has a time-out of at most 60 s,
    // so one is asked for; none is due before the shortest could run out.
    const auto due = pump.due();
    ASSERT_TRUE(due.has_value());
    EXPECT_GT(*due - AskedPump::Clock::now(), std::chrono::seconds(1));
    EXPECT_LE(*due - AskedPump::Clock::now(), std::chrono::seconds(60));
}

TEST_F(LoginFlowTest, AWrongPasswordIsRefusedWithoutRetry) {
    ASSERT_EQ(rt->net->Login(kAccount, "not-the-password"), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    rt->runFor(300);
    EXPECT_EQ(rt->networkLog(), (Log{"n:LoginStart", "101/204", "n:LoginFailed 3/0", "101/206 s=0 e=3"}));
    EXPECT_EQ(rt->failureText, "用户名或密码错误");
    EXPECT_STREQ(rt->net->GetUserid(), "");
}

TEST_F(LoginFlowTest, ANotActivatedAccountIsReported) {
    Json::Value flags;
    flags["activated"] = false;
    ASSERT_TRUE(g_server->setData("account", flags));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_TRUE(rt->logged("101/206 s=8 e=3")) << ::testing::PrintToString(rt->log);
    EXPECT_EQ(count("101/204"), 1);
}

TEST_F(LoginFlowTest, ACaptchaIsRequiredThenGiven) {
    Json::Value flags;
    flags["captcha_required"] = true;
    ASSERT_TRUE(g_server->setData("account", flags));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_TRUE(rt->logged("101/206 s=10 e=3")) << "the server asks for a captcha";

    const std::string sid = captchaSession();
    ASSERT_FALSE(sid.empty());
    rt->log.clear();
    ASSERT_EQ(rt->net->LoginByCode(kAccount, kPassword, "0000", sid.c_str()), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_TRUE(rt->logged("101/206 s=10 e=3")) << "a wrong answer";
    EXPECT_EQ(rt->failureText, "验证码错误");

    rt->log.clear();
    ASSERT_EQ(rt->net->LoginByCode(kAccount, kPassword, kCaptcha, sid.c_str()), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_EQ(rt->networkLog(), (Log{"n:LoginStart", "101/204", "n:LoginSucceed", "101/205"}));
    const Json::Value sent = g_server->requests("/sso/gettoken");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[2]["target"].asString().find("validcode=1234"), std::string::npos);
}

TEST_F(LoginFlowTest, RefusedRequestsAreRefusedAtOnce) {
    EXPECT_EQ(rt->net->Login(kAccount, ""), -1);
    EXPECT_EQ(rt->net->Login(nullptr, kPassword), -1);
    EXPECT_EQ(rt->net->LoginByCode(kAccount, kPassword, nullptr, "sid"), -1);
    rt->runFor(200);
    EXPECT_TRUE(rt->log.empty());
    EXPECT_EQ(rt->net->LoginIM(L"demo", L"10001"), -1) << "no chat service in this runtime";
    EXPECT_EQ(rt->net->LogoutIM(), 0);
}

// The token cookies of the account signed in are the ones handed out, and a
// logout takes them away: they can never sign in the next user.
TEST_F(LoginFlowTest, TokenLoginAndLogout) {
    loginAndWait();
    std::string tkinf, tkrsig, tkmsig;
    rt->net->GetToken(&tkinf, &tkrsig, &tkmsig);

    // Something still queued when the user logs out reaches the plug-ins first.
    rt->queue().Push(777, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4);
    rt->log.clear();
    EXPECT_EQ(rt->net->Logout(), 0);
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("101/206 s=0 e=0"); }));
    EXPECT_EQ(rt->networkLog(), (Log{"777", "n:Logout", "102", "101/206 s=0 e=0"}));
    std::string a = "x", b = "x", c = "x";
    rt->net->GetToken(&a, &b, &c);
    EXPECT_EQ(a + b + c, "") << "no cookies once logged out";
    EXPECT_STREQ(rt->net->GetUserid(), "");

    rt->log.clear();
    EXPECT_EQ(rt->net->LoginByToken(tkinf.c_str(), tkrsig.c_str(), tkmsig.c_str()), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_EQ(rt->networkLog(), (Log{"n:LoginStart", "101/204", "n:LoginSucceed", "101/205"}));
    EXPECT_EQ(g_server->requests("/sso/gettoken").size(), 1u) << "a token login asks for no new token";
    rt->net->GetToken(&a, &b, &c);
    EXPECT_EQ(a, tkinf);
    EXPECT_EQ(b, tkrsig);
    EXPECT_EQ(c, tkmsig);
    EXPECT_STREQ(rt->net->GetUserid(), kUserId);
}

TEST_F(LoginFlowTest, AnUnknownTokenIsRefused) {
    EXPECT_EQ(rt->net->LoginByToken("a", "b", "c"), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_TRUE(rt->logged("101/206 s=500 e=3")) << ::testing::PrintToString(rt->log);
    EXPECT_EQ(count("101/204"), 1) << "a server refusal is not retried";
}

// A server error without an error object (an HTML error page) is retried; one
// with an error object is the server's answer and is not (below).
TEST_F(LoginFlowTest, AServerErrorIsRetriedAndTheRetrySucceeds) {
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "status:500:html", 1));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return loginSucceeded(); }));
    EXPECT_EQ(rt->networkLog(),
              (Log{"n:LoginStart", "101/204", "n:LoginStart", "101/204", "n:LoginSucceed", "101/205"}));
}

TEST_F(LoginFlowTest, ThreeServerErrorsEndTheLogin) {
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "status:502:html", 5));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_EQ(count("101/204"), 3) << "the attempt and two retries";
    EXPECT_TRUE(rt->logged("101/206 s=502 e=2")) << ::testing::PrintToString(rt->log);
}

TEST_F(LoginFlowTest, AServerErrorObjectIsNotRetried) {
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "status:503:json", 1));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    EXPECT_TRUE(rt->logged("101/206 s=503 e=3")) << ::testing::PrintToString(rt->log);
    for (const char* step : {"verify", "myinfo"}) {
        SCOPED_TRACE(step);
        Json::Value flags;
        flags["server_error"] = step;
        ASSERT_TRUE(g_server->setData("account", flags));
        rt->log.clear();
        ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
        ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
        EXPECT_TRUE(rt->logged("101/206 s=500 e=3")) << ::testing::PrintToString(rt->log);
        EXPECT_EQ(count("101/204"), 1);
        EXPECT_EQ(rt->failureText, "服务器内部错误");
    }
}

TEST_F(LoginFlowTest, ACancelledLoginReportsNothing) {
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "delay:3000", 1));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("101/204"); }));
    EXPECT_EQ(rt->net->CancelLogin(), 0);
    rt->runFor(3500);  // past the delayed reply
    EXPECT_EQ(rt->networkLog(), (Log{"n:LoginStart", "101/204"}));
    loginAndWait();  // and the next login works
}

// A cancel followed at once by a new login: the new attempt ends with a result,
// and the earlier attempt's late reply changes nothing.
TEST_F(LoginFlowTest, ALoginRightAfterACancelEndsWithItsOwnResult) {
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "delay:1500", 1));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("101/204"); }));
    rt->net->CancelLogin();
    ASSERT_EQ(rt->net->Login(kAccount, "not-the-password"), 0);
    ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
    rt->runFor(2000);  // the first attempt's delayed reply comes and goes
    EXPECT_EQ(count("101/205"), 0) << "the cancelled attempt's right password signs nobody in";
    EXPECT_EQ(count("101/206 s=0 e=3"), 1) << ::testing::PrintToString(rt->log);
    EXPECT_STREQ(rt->net->GetUserid(), "");
}

// The service object is shared with the request core: a login cancels only its
// own requests. A play-time report held by the server while a login starts,
// steps on to its verification, or fails still ends with its own result, after
// the login's.
TEST_F(LoginFlowTest, ALoginLeavesOtherSendersRequestsRunning) {
    if (!rt->withRequestCore())
        GTEST_SKIP() << "the request core is not built";
    struct Row {
        const char* name;
        const char* password;
        bool duringToken;  // sent while the token request runs, else before the login
        const char* result;
    };
    const Row rows[] = {
        {"sent before a login that succeeds", kPassword, false, "101/205"},
        {"sent during the token step of a login that succeeds", kPassword, true, "101/205"},
        {"sent during the token step of a login that fails", "not-the-password", true, "101/206 s=0 e=3"},
    };
    const std::string reportPath = "/cms/mygame/gameTime.json";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (&row != &rows[0]) {
            rt.reset();
            ASSERT_TRUE(g_server->clearFaults());
            ASSERT_TRUE(g_server->clearRequests());
            rt = std::make_unique<ClientRuntime>();
            ASSERT_NE(rt->net, nullptr);
        }
        auto* reqCore = rt->Service<ITvrReqCore>(L"tvr_reqcore");
        ASSERT_NE(reqCore, nullptr);
        // Long enough to outlast the whole login on a slow build.
        ASSERT_TRUE(g_server->armFault(reportPath, "delay:1500", 1));
        const auto report = [&] { return reqCore->GetReqMethod()->ReportMyGamePlayTime("10001", 101, 60, 7320, nullptr); };
        if (row.duringToken) {
            ASSERT_TRUE(g_server->armFault("/sso/gettoken", "delay:300", 1));
            ASSERT_EQ(rt->net->Login(kAccount, row.password), 0);
            ASSERT_TRUE(rt->runUntil([&] { return rt->logged("101/204"); }));
            ASSERT_EQ(report(), 0);
        } else {
            ASSERT_EQ(report(), 0);
            ASSERT_EQ(rt->net->Login(kAccount, row.password), 0);
        }
        ASSERT_TRUE(rt->runUntil([&] { return finished(); }));
        EXPECT_TRUE(rt->logged(row.result)) << ::testing::PrintToString(rt->log);
        ASSERT_TRUE(rt->runUntil([&] { return rt->logged("901/436") || rt->logged("903/436"); }));
        EXPECT_EQ(count("903/436"), 0) << "the report was cancelled: " << ::testing::PrintToString(rt->log);
        const auto at = [&](const std::string& line) { return std::find(rt->log.begin(), rt->log.end(), line); };
        EXPECT_LT(at(row.result), at("901/436")) << "the report was in flight through the whole login";
        EXPECT_EQ(g_server->requests(reportPath).size(), 1u) << "the report reached the server";
    }
}

TEST_F(LoginFlowTest, ExitWhileLoggingInEndsWithMessage100) {
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "delay:3000", 1));
    ASSERT_EQ(rt->net->Login(kAccount, kPassword), 0);
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("101/204"); }));
    rt->net->Exit();
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("100 L5"); }));
    rt->runFor(3500);
    EXPECT_EQ(rt->networkLog(),
              (Log{"n:LoginStart", "101/204", "n:Exiting", "103", "n:Exited", "100", "100 L5"}));
    EXPECT_EQ(rt->queue().Push(778, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4), 0)
        << "the queue takes nothing after message 100";
}

TEST_F(LoginFlowTest, ExitWhileLoggedIn) {
    loginAndWait();
    rt->log.clear();
    rt->net->Exit();
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("100 L5"); }));
    EXPECT_EQ(rt->networkLog(), (Log{"n:Exiting", "103", "n:Exited", "100", "100 L5"}));
    EXPECT_STREQ(rt->net->GetUserid(), "");
}

TEST_F(LoginFlowTest, StartupAndShutdownAreIdempotent) {
    EXPECT_EQ(rt->net->Startup(), 0);
    loginAndWait();
    EXPECT_EQ(count("101/205"), 1);
}

}  // namespace

namespace {

// The plug-in's own entry points and its log file.
TEST(NetworkPluginTest, EntryPointsAndLogFile) {
    void* lib = ::dlopen(nettest::BinPath("libTvrNetwork.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto startup = reinterpret_cast<PFN_Dll_Startup>(::dlsym(lib, "Dll_Startup"));
    auto shutdown = reinterpret_cast<PFN_Dll_Shutdown>(::dlsym(lib, "Dll_Shutdown"));
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(shutdown, nullptr);
    EXPECT_EQ(startup(nullptr), -1);
    EXPECT_EQ(shutdown(), 0) << "without a start: nothing to do";
    ::dlclose(lib);

    {
        ClientRuntime rt;
        ASSERT_NE(rt.net, nullptr);
        auto* loader = rt.Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr");
        EXPECT_EQ(loader->LoadPlugin(nettest::Wide(nettest::BinPath("libTvrNetwork.so")).c_str()), 0);
        EXPECT_EQ(rt.Service<IAPP_interface::INetwork>(L"core_network"), rt.net) << "loaded once, one service";
    }
    // "<log folder><date and time>(network).log"
    const std::string folder = std::string(std::getenv("XDG_STATE_HOME")) + "/tolvaren/Log/";
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        found = found || (name.size() > 13 && name.substr(name.size() - 13) == "(network).log");
    }
    EXPECT_TRUE(found);
}

}  // namespace
