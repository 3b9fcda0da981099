// The service API against the real development platform server on 127.0.0.1:
// what each service method sends, the request queue, and the delegates.
#include "DevServerEnvironment.h"
#include "ITolvaren.h"
#include "ServiceListener.h"
#include "tolvaren/ParsingObject.h"

#include "util/Security.h"
#include "util/FilePath.h"
#include "util/JsonGuard.h"
#include "util/StringEncoding.h"

#include "ModuleLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>

using apitest::Outcome;
using apitest::ServiceListener;
using apitest::Task;
using tolvaren::ITolvaren;
using tolvaren::ITvrMethod;
using tolvaren::UserTaskInfo;

namespace {

using servertest::ClosedPort;
using servertest::g_server;
using servertest::Http;
using servertest::Https;

// Registers the development server environment at static initialisation, so it is set up before
// any test runs; gtest takes ownership of the object.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

// Polls the server's request log until pred holds for the requests to path.
bool WaitForRequests(const std::string& path, const std::function<bool(const Json::Value&)>& pred,
                     int timeoutMs = 30000) {
    // Checks pred against the full list of requests to path every 25 ms until it holds or the
    // deadline passes; false means the deadline came first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred(g_server->requests(path)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Requests to path whose query holds key=value.
int CountWithQuery(const Json::Value& requests, const std::string& key, const std::string& value) {
    int n = 0;
    // Each comparison adds 0 or 1. A request without the key reads as an empty string, so it
    // matches only an empty value.
    for (const Json::Value& r : requests)
        n += r["query"][key].asString() == value;
    return n;
}

class ServiceApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing the request log and the armed faults first means each test counts only its own
        // requests, and no stall armed by an earlier test applies.
        ASSERT_TRUE(g_server->clearRequests());
        ASSERT_TRUE(g_server->clearFaults());
        service = tolvaren::TvrFactory::getTolvaren();
        ASSERT_TRUE(service);
        // The listener is attached before Start and before any request is made.
        listener = std::make_unique<ServiceListener>(*service);
        ASSERT_EQ(0, service->Start());
        methods = service->GetMethod();
        ASSERT_NE(nullptr, methods);
    }
    void TearDown() override {
        // Stop comes before the listener is dropped, and the service reference is let go of last;
        // with no other holder, the next getTolvaren makes a fresh object.
        service->Stop();
        listener.reset();
        service.reset();
    }
    // A request that holds its slot until CancelAll (the server stalls it).
    int Stalled(const std::string& tag, const std::string& name) {
        const UserTaskInfo task = Task(name);
        // The stall fault keeps the reply back for 60 s, so the request holds its slot. The tag
        // changes the address, so requests with different tags are no duplicates of each other.
        return methods->OnCheckUpdate(0, Http("/__dev/echo?fault=stall:60000&tag=" + tag).c_str(), &task);
    }

    boost::shared_ptr<ITolvaren> service;
    std::unique_ptr<ServiceListener> listener;
    ITvrMethod* methods = nullptr;
};

// --- What each method sends ------------------------------------------------------

struct MethodCase {
    std::string name;
    // Gives back whatever the method returns: a queue status or a missing-argument number.
    std::function<int(ITvrMethod&, const UserTaskInfo*)> call;
    unsigned int optionId;
    std::string scheme;  // "http" or "https"
    std::string method;
    std::string path;
    std::string target;  // the whole request target; empty: only the path is checked
    std::string body;
    bool routed;  // carries User-Agent "Mozilla/5.0"
};

// Builds a push body as the service sends it: json= and then styled JSON with a three-space indent
// and members in the given order. For cmd "x" and {a:"1"} the result is json={\n   "cmd" : "x",\n
// "data" : {\n      "a" : "1"\n   }\n}\n. Callers pass the data sorted by name, the order expected
// in the body.
std::string StyledPush(const std::string& cmd, const std::vector<std::pair<std::string, std::string>>& sortedData) {
    std::string text = "json={\n   \"cmd\" : \"" + cmd + "\",\n   \"data\" : {\n";
    for (size_t i = 0; i < sortedData.size(); ++i)
        text += "      \"" + sortedData[i].first + "\" : \"" + sortedData[i].second + "\"" +
                (i + 1 < sortedData.size() ? ",\n" : "\n");
    return text + "   }\n}\n";
}

TEST_F(ServiceApiTest, EachMethodSendsItsAddressAndBody) {
    // The password reaches the server only as its MD5 digest.
    const std::string md5 = Util::USecurityTools::md5("demo123");
    tolvaren::PCConfigureInfo pc{"i5-8400", "GTX 1060", "8192", "DirectX 12", "Linux", "SN1"};
    // OnCheckUpdate takes the whole address from the caller, so its target is known exactly.
    const std::string versionUrl = Http("/api/chkversion?version=1.0.0.1&checktype=manualcheck");
    const std::vector<MethodCase> cases = {
        {"OnLoginOauth", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnLoginOauth("demo", "demo123", t); },
         1, "https", "GET", "/sso/gettoken",
         "/sso/gettoken?v=2&username=demo@tolvaren.local&password=" + md5, "", false},
        {"OnLoginOauthWithVerifyCode",
         [](ITvrMethod& m, const UserTaskInfo* t) {
             // The arguments are user, password, code and sid; the query carries sid and then
             // validcode.
             return m.OnLoginOauthWithVerifyCode("demo", "demo123", "1234", "abc", t);
         },
         1, "https", "GET", "/sso/gettoken",
         "/sso/gettoken?v=2&username=demo@tolvaren.local&password=" + md5 + "&sid=abc&validcode=1234", "", false},
        // What the user typed goes into the address percent-encoded.
        {"OnLoginOauth, a name with # & and a blank",
         [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnLoginOauth("de#mo&x=1 y", "demo123", t); }, 1, "https",
         "GET", "/sso/gettoken",
         "/sso/gettoken?v=2&username=de%23mo%26x%3D1%20y@tolvaren.local&password=" + md5, "", false},
        {"OnLoginOauthWithVerifyCode, a code with & and #",
         [](ITvrMethod& m, const UserTaskInfo* t) {
             // Both code and sid are percent-encoded: & becomes %26, # becomes %23 and = becomes
             // %3D.
             return m.OnLoginOauthWithVerifyCode("demo", "demo123", "12&a=#", "s#1", t);
         },
         1, "https", "GET", "/sso/gettoken",
         "/sso/gettoken?v=2&username=demo@tolvaren.local&password=" + md5 + "&sid=s%231&validcode=12%26a%3D%23", "",
         false},
        {"OnVerifyToken", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnVerifyToken("i", "r", "m", "k", t); },
         2, "http", "POST", "/api/push.do", "/api/push.do",
         StyledPush("login", {{"key", "k"}, {"tkinf58217", "i"}, {"tkmsig58217", "m"}, {"tkrsig58217", "r"}}),
         false},
        {"OnGetUserInfomation", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetUserInfomation("s1", t); },
         3, "http", "GET", "/api/pull.do", "/api/pull.do?cmd=get_my_info&sid=s1", "", false},
        {"OnTestHttp", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnTestHttp("u1", 0, t); }, 8, "https",
         "GET", "/port/login_check.php", "", "", false},
        {"OnOpenStorePage", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnOpenStorePage(t); }, 9, "http",
         "GET", "/", "/", "", true},
        {"OnPingSession", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnPingSession("s2", t); }, 4, "http",
         "GET", "/api/pull.do", "/api/pull.do?cmd=ping&sid=s2", "", false},
        {"OnGetMyBougthGames",
         [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetMyBougthGames("10001", 2, 20, t); }, 38, "http",
         "POST", "/cms/mygame/myGameList.json", "/cms/mygame/myGameList.json",
         "{\"input\":{\"page\":2,\"size\":20,\"userID\":10001}}", true},
        {"OnGetNewBougthGames",
         [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetNewBougthGames("10001", {7, 9}, t); }, 39, "http",
         "POST", "/cms/mygame/myGameDetail.json", "/cms/mygame/myGameDetail.json",
         "{\"input\":{\"userID\":10001,\"gameList\":[\n   {\n      \"gameID\" : 7\n   },\n   {\n      \"gameID\" : 9\n"
         "   }\n]\n}}",
         true},
        {"OnCheckPurchaseGameByGameId",
         [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnCheckPurchaseGameByGameId("10001", 8589934593LL, t); },
         43, "http", "POST", "/cms/mygame/myGameDetail.json", "/cms/mygame/myGameDetail.json",
         "{\"input\":{\"gameID\":8589934593,\"userID\":10001}}", true},
        {"OnGetRecentlyPlayGames",
         [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetRecentlyPlayGames("10001", 1, 10, 30, t); }, 40,
         "http", "POST", "/cms/mygame/myGameHisList.json", "/cms/mygame/myGameHisList.json",
         "{\"input\":{\"page\":1,\"size\":10,\"userID\":10001,\"searchDays\":30}}", true},
        {"OnGetMyRecommendGames", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetMyRecommendGames(1, 5, t); },
         41, "http", "POST", "/cms/mygame/recommendList.json", "/cms/mygame/recommendList.json",
         "{\"input\":{\"page\":1,\"size\":5}}", true},
        {"OnUploadPCConfigure", [&pc](ITvrMethod& m, const UserTaskInfo* t) { return m.OnUploadPCConfigure("s3", pc, t); },
         44, "http", "POST", "/api/push.do", "/api/push.do",
         StyledPush("device_info", {{"cpu", "i5-8400"},
                                    {"directx", "DirectX 12"},
                                    {"graphic", "GTX 1060"},
                                    {"memory", "8192"},
                                    {"os", "Linux"},
                                    {"sid", "s3"},
                                    {"sn", "SN1"}}),
         false},
        {"OnReportMyGamePlayTime",
         [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnReportMyGamePlayTime("10001", 101, 3600, 7200, t); },
         42, "http", "POST", "/cms/mygame/gameTime.json", "/cms/mygame/gameTime.json",
         "{\"input\":{\"userID\":10001,\"gameID\":101,\"gameTime\":3600,\"gameTimeSum\":7200}}", true},
        {"OnGetPCConfigList", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetPCConfigList(t); }, 46, "http",
         "GET", "/api/pcconfig", "/api/pcconfig", "", true},
        {"OnGetGameConfig", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetGameConfig(101, t); }, 47,
         "http", "POST", "/cms/mygame/gameConfig.json", "/cms/mygame/gameConfig.json",
         "{\"input\":{\"gameID\":101}}", true},
        {"OnActionReport",
         [](ITvrMethod& m, const UserTaskInfo* t) {
             // Null parameters are sent as empty strings, and the body carries a reason of 100
             // that no argument supplies.
             return m.OnActionReport("start", "1", nullptr, "p2", nullptr, "s4", t);
         },
         45, "http", "POST", "/api/push.do", "/api/push.do",
         StyledPush("platform_log", {{"name", "start"},
                                     {"param1", ""},
                                     {"param2", "p2"},
                                     {"param3", ""},
                                     {"reason", "100"},
                                     {"sid", "s4"},
                                     {"type", "1"}}),
         false},
        {"OnCheckUpdate",
         [&versionUrl](ITvrMethod& m, const UserTaskInfo* t) { return m.OnCheckUpdate(0, versionUrl.c_str(), t); },
         48, "http", "GET", "/api/chkversion", "/api/chkversion?version=1.0.0.1&checktype=manualcheck", "", false},
        {"OnGetClientUUID", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetClientUUID("s5", "SN2", t); },
         49, "http", "POST", "/api/push.do", "/api/push.do", StyledPush("check_device", {{"sid", "s5"}, {"sn", "SN2"}}),
         false},
        {"OnRegisterClientWithPublicKey",
         [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnRegisterClientWithPublicKey("s6", "SN3", "KEY", t); },
         50, "http", "POST", "/api/push.do", "/api/push.do",
         StyledPush("check_device", {{"public_key", "KEY"}, {"sid", "s6"}, {"sn", "SN3"}}), false},
        {"OnGetLoginSid", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnGetLoginSid(t); }, 6, "https", "GET",
         "/getsessionid", "/getsessionid", "", false},
        {"OnRefreshVerifyCode", [](ITvrMethod& m, const UserTaskInfo* t) { return m.OnRefreshVerifyCode("", t); }, 7,
         "https", "GET", "/captcha", "/captcha?sid=&refresh=1", "", false},
    };

    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that requests(c.path) holds only this case's request.
        ASSERT_TRUE(g_server->clearRequests());
        const UserTaskInfo task = Task(c.name);
        // Every method here must queue its request.
        ASSERT_EQ(tolvaren::SR_QUEUED, c.call(*methods, &task));
        ASSERT_TRUE(listener->waitReleased(c.name));
        const std::vector<Outcome> outcomes = listener->outcomes(c.name);
        ASSERT_EQ(2u, outcomes.size()) << "one result, then the release";
        EXPECT_EQ("complete", outcomes[0].kind) << outcomes[0].code << "/" << outcomes[0].subCode;
        EXPECT_EQ("release", outcomes[1].kind);
        EXPECT_EQ(c.optionId, outcomes[0].optionId);
        EXPECT_EQ(c.optionId, outcomes[1].optionId);
        // The result carries the raw response headers, which hold the status line.
        EXPECT_NE(std::string::npos, outcomes[0].headers.find("HTTP/1.1 200"));

        const Json::Value sent = g_server->requests(c.path);
        ASSERT_EQ(1u, sent.size());
        const Json::Value& r = sent[0];
        EXPECT_EQ(c.scheme, r["scheme"].asString());
        EXPECT_EQ(c.method, r["method"].asString());
        // An empty target skips the exact check; OnTestHttp's query carries a _time value, checked
        // in the next test.
        if (!c.target.empty()) {
            EXPECT_EQ(c.target, r["target"].asString());
        }
        EXPECT_EQ(c.body, r["body"].asString());
        // Routed methods send a browser User-Agent; the others send none at all.
        if (c.routed) {
            EXPECT_EQ("Mozilla/5.0", r["headers"]["User-Agent"].asString());
        } else {
            EXPECT_FALSE(r["headers"].isMember("User-Agent"));
        }
    }
}

TEST_F(ServiceApiTest, TestHttpSendsTheLoginCheck) {
    const UserTaskInfo task = Task("test_http");
    // The server sees the uid with its blank intact.
    ASSERT_EQ(0, methods->OnTestHttp("u 1", 0, &task));
    ASSERT_TRUE(listener->waitReleased("test_http"));
    const Json::Value sent = g_server->requests("/port/login_check.php");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("test", sent[0]["query"]["_flag"].asString());
    EXPECT_EQ("u 1", sent[0]["query"]["username"].asString());
    // _time is only checked for being present.
    EXPECT_FALSE(sent[0]["query"]["_time"].asString().empty());
}

TEST_F(ServiceApiTest, ReservedOperationSendsNothing) {
    const UserTaskInfo task = Task("reserved");
    // Reserved operations return 0 or false, and the count below shows they queue nothing.
    EXPECT_EQ(0, methods->OnReserved3(&task));
    EXPECT_FALSE(service->Reserved5(1, 2));
    EXPECT_FALSE(service->Reserved8(1, 2, 3, 4, 5, 6));
    const UserTaskInfo marker = Task("marker");
    // A real request serves as a marker: the reserved task's outcomes are counted only after the
    // marker has been released.
    ASSERT_EQ(0, methods->OnGetLoginSid(&marker));
    ASSERT_TRUE(listener->waitReleased("marker"));
    EXPECT_EQ(0u, listener->outcomes("reserved").size());
}

struct MissingCase {
    std::string name;
    std::function<int(ITvrMethod&)> call;
    int expected;
};

TEST_F(ServiceApiTest, MissingArgumentsAreNumberedAndSendNothing) {
    // Each missing or empty argument gives its own number. No task is passed, since none of these
    // calls should queue anything.
    const std::vector<MissingCase> cases = {
        {"login without user", [](ITvrMethod& m) { return m.OnLoginOauth(nullptr, "p", nullptr); }, 6},
        {"login with empty user", [](ITvrMethod& m) { return m.OnLoginOauth("", "p", nullptr); }, 6},
        {"login without password", [](ITvrMethod& m) { return m.OnLoginOauth("demo", "", nullptr); }, 10},
        {"code login without password",
         [](ITvrMethod& m) { return m.OnLoginOauthWithVerifyCode("demo", nullptr, "1", "s", nullptr); }, 10},
        {"verify without tkinf", [](ITvrMethod& m) { return m.OnVerifyToken("", "r", "m", "k", nullptr); }, 2},
        {"verify without tkrsig", [](ITvrMethod& m) { return m.OnVerifyToken("i", nullptr, "m", "k", nullptr); }, 3},
        {"verify without tkmsig", [](ITvrMethod& m) { return m.OnVerifyToken("i", "r", "", "k", nullptr); }, 4},
        {"user info without sid", [](ITvrMethod& m) { return m.OnGetUserInfomation("", nullptr); }, 5},
        {"ping without sid", [](ITvrMethod& m) { return m.OnPingSession(nullptr, nullptr); }, 5},
        {"captcha with null sid", [](ITvrMethod& m) { return m.OnRefreshVerifyCode(nullptr, nullptr); }, 5},
        {"test without uid", [](ITvrMethod& m) { return m.OnTestHttp("", 0, nullptr); }, 1},
        {"bought games without user", [](ITvrMethod& m) { return m.OnGetMyBougthGames(nullptr, 1, 1, nullptr); }, 1},
        {"new games without ids", [](ITvrMethod& m) { return m.OnGetNewBougthGames("1", {}, nullptr); }, 1},
        {"purchase of game 0", [](ITvrMethod& m) { return m.OnCheckPurchaseGameByGameId("1", 0, nullptr); }, 1},
        {"recent games without user",
         [](ITvrMethod& m) { return m.OnGetRecentlyPlayGames("", 1, 1, 1, nullptr); }, 1},
        {"action report without name",
         [](ITvrMethod& m) { return m.OnActionReport("", "t", "1", "2", "3", "s", nullptr); }, 1},
        {"uuid without sn", [](ITvrMethod& m) { return m.OnGetClientUUID("s", nullptr, nullptr); }, 1},
        {"register without key",
         [](ITvrMethod& m) { return m.OnRegisterClientWithPublicKey("s", "sn", "", nullptr); }, 1},
    };
    for (const MissingCase& c : cases)
        EXPECT_EQ(c.expected, c.call(*methods)) << c.name;
    const UserTaskInfo marker = Task("marker");
    ASSERT_EQ(0, methods->OnGetLoginSid(&marker));
    ASSERT_TRUE(listener->waitReleased("marker"));
    // The log was cleared in SetUp, so a single request means every refused call sent nothing.
    EXPECT_EQ(1u, g_server->requests().size()) << "only the marker request reached the server";
    // Refused calls fire no delegates either: the marker's release is the only one.
    EXPECT_EQ(1u, listener->releaseOrder().size());
}

// --- The queue -------------------------------------------------------------------

TEST_F(ServiceApiTest, DuplicateIsRefusedWhileQueuedOrRunning) {
    // Same tag, same address: a second one is refused while the first is in flight, but another
    // tag makes a separate request.
    ASSERT_EQ(0, Stalled("one", "first"));
    EXPECT_EQ(tolvaren::SR_DUPLICATE, Stalled("one", "again"));
    EXPECT_EQ(0, Stalled("two", "other address"));

    // The same address with another body is no duplicate.
    ASSERT_TRUE(g_server->armFault("/cms/mygame/recommendList.json", "stall:60000"));
    const UserTaskInfo page1 = Task("page1"), page1again = Task("page1 again"), page2 = Task("page2");
    ASSERT_EQ(0, methods->OnGetMyRecommendGames(1, 10, &page1));
    // Same page and size make the same body, so this is a duplicate.
    EXPECT_EQ(tolvaren::SR_DUPLICATE, methods->OnGetMyRecommendGames(1, 10, &page1again));
    // Page 1 has taken the armed stall before page 2 is sent.
    ASSERT_TRUE(WaitForRequests("/cms/mygame/recommendList.json", [](const Json::Value& r) { return r.size() == 1; }));
    // Same address with page 2 in the body: accepted, since the body differs.
    EXPECT_EQ(0, methods->OnGetMyRecommendGames(2, 10, &page2));
    ASSERT_TRUE(listener->waitReleased("page2"));

    // Both echo requests must be at the server before CancelAll, so that it finds them running.
    ASSERT_TRUE(WaitForRequests("/__dev/echo", [](const Json::Value& r) { return r.size() == 2; }));
    service->CancelAll();
    ASSERT_TRUE(listener->waitReleased("first"));
    ASSERT_TRUE(listener->waitReleased("page1"));
    EXPECT_EQ(0u, listener->outcomes("again").size()) << "a refused request fires nothing";
    EXPECT_EQ(0u, listener->outcomes("page1 again").size());
    // Released: the same request is taken again.
    ASSERT_EQ(0, Stalled("one", "after release"));
    service->CancelAll();
    ASSERT_TRUE(listener->waitReleased("after release"));
    ASSERT_TRUE(listener->waitReleased("other address"));
}

TEST_F(ServiceApiTest, TenInFlightAndTheRestFirstInFirstOut) {
    // A1 ends by itself after twelve seconds (long enough for a slow sanitizer
    // build to send all ten first); A2..A10 hold their slots.
    const UserTaskInfo first = Task("A1");
    ASSERT_EQ(0, methods->OnCheckUpdate(0, Http("/__dev/echo?fault=stall:12000&tag=A1").c_str(), &first));
    for (int i = 2; i <= 10; ++i)
        ASSERT_EQ(0, Stalled("A" + std::to_string(i), "A" + std::to_string(i)));
    // Three waiting requests; each would hold its slot once started.
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(0, Stalled("B" + std::to_string(i), "B" + std::to_string(i)));
    // At least ten must arrive before an exact count of ten means anything; fewer would only show
    // a slow start.
    ASSERT_TRUE(WaitForRequests("/__dev/echo", [](const Json::Value& r) { return r.size() >= 10; }));
    EXPECT_EQ(10u, g_server->requests("/__dev/echo").size()) << "the eleventh waits";

    // A1's end frees one slot, and only one: the oldest waiting request takes it.
    ASSERT_TRUE(listener->waitReleased("A1"));
    // A1 ends with an error, yet it gives up its slot like any other ended request.
    EXPECT_EQ("error", listener->outcomes("A1")[0].kind);
    // B1 is the oldest waiting request, so it is the one to take the slot.
    ASSERT_TRUE(WaitForRequests("/__dev/echo", [](const Json::Value& r) { return CountWithQuery(r, "tag", "B1"); }));
    const Json::Value sent = g_server->requests("/__dev/echo");
    EXPECT_EQ(11u, sent.size());
    // B2 and B3 still wait, because one ended request frees exactly one slot.
    EXPECT_EQ(0, CountWithQuery(sent, "tag", "B2"));
    EXPECT_EQ(0, CountWithQuery(sent, "tag", "B3"));

    // Releasing the ten running ones lets B2 and B3 run.
    service->CancelAll();
    // B2 and B3 reaching the server shows that the freed slots went to the queue.
    ASSERT_TRUE(WaitForRequests("/__dev/echo", [](const Json::Value& r) {
        return CountWithQuery(r, "tag", "B2") == 1 && CountWithQuery(r, "tag", "B3") == 1;
    }));
    // A second CancelAll releases B2 and B3, which now hold slots of their own.
    service->CancelAll();
    for (const char* name : {"A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "B1", "B2", "B3"}) {
        ASSERT_TRUE(listener->waitReleased(name)) << name;
        // One outcome each: a running request that is cancelled gets only its release.
        EXPECT_EQ(1u, listener->outcomes(name).size()) << name << ": released without a result";
    }
}

TEST_F(ServiceApiTest, CancelAllReleasesRunningRequestsAndStartsQueuedOnes) {
    // Fills all ten slots with stalled requests.
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(0, Stalled("A" + std::to_string(i), "A" + std::to_string(i)));
    for (int i = 1; i <= 3; ++i) {
        const UserTaskInfo task = Task("Q" + std::to_string(i));
        // Q1 to Q3 carry no fault, so once started they complete at once.
        ASSERT_EQ(0, methods->OnCheckUpdate(0, Http("/__dev/echo?tag=Q" + std::to_string(i)).c_str(), &task));
    }
    // The ten must be running before CancelAll, or it could find some of them still queued.
    ASSERT_TRUE(WaitForRequests("/__dev/echo", [](const Json::Value& r) { return r.size() >= 10; }));
    service->CancelAll();
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "A" + std::to_string(i);
        ASSERT_TRUE(listener->waitReleased(name));
        const std::vector<Outcome> outcomes = listener->outcomes(name);
        ASSERT_EQ(1u, outcomes.size()) << name << ": released, neither completed nor failed";
        EXPECT_EQ("release", outcomes[0].kind);
    }
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "Q" + std::to_string(i);
        ASSERT_TRUE(listener->waitReleased(name));
        const std::vector<Outcome> outcomes = listener->outcomes(name);
        // Queued requests are not cancelled: they start in the freed slots and get a result, then
        // their release.
        ASSERT_EQ(2u, outcomes.size());
        EXPECT_EQ("complete", outcomes[0].kind);
    }
}

// The login's cancel: only the running requests of one task name are released;
// the others, running or queued, end as they would have.
TEST_F(ServiceApiTest, CancelByNameReleasesOnlyThatNamesRequests) {
    // Two requests share a task name but not an address, so neither is a duplicate.
    ASSERT_EQ(0, Stalled("m1", "mine"));
    ASSERT_EQ(0, Stalled("m2", "mine"));
    ASSERT_EQ(0, Stalled("o1", "other"));
    ASSERT_TRUE(WaitForRequests("/__dev/echo", [](const Json::Value& r) { return r.size() >= 3; }));
    // Still in the engine's hands when the cancel comes.
    const UserTaskInfo slow = Task("slow");
    // The 300 ms delay keeps slow in flight when the cancel comes; it has another name, so it
    // completes.
    ASSERT_EQ(0, methods->OnCheckUpdate(0, Http("/__dev/echo?fault=delay:300&tag=slow").c_str(), &slow));
    service->CancelByName("mine");
    service->CancelByName("");       // no such task: nothing happens
    // A null name is accepted and matches nothing.
    service->CancelByName(nullptr);
    // Waits for two releases under the name mine.
    ASSERT_TRUE(listener->waitReleased("mine", 2));
    EXPECT_EQ(2u, listener->outcomes("mine").size()) << "released, neither completed nor failed";
    ASSERT_TRUE(listener->waitReleased("slow"));
    const std::vector<Outcome> slowOutcomes = listener->outcomes("slow");
    ASSERT_EQ(2u, slowOutcomes.size());
    EXPECT_EQ("complete", slowOutcomes[0].kind);
    EXPECT_EQ(0u, listener->count("other", "release")) << "another name's request runs on";
    // Released: the same address is taken again.
    ASSERT_EQ(0, Stalled("m1", "mine again"));
    service->CancelAll();
    ASSERT_TRUE(listener->waitReleased("other"));
    ASSERT_TRUE(listener->waitReleased("mine again"));
    // other ends only through CancelAll, with no result before its release.
    EXPECT_EQ(1u, listener->outcomes("other").size());
}

// --- Outcomes --------------------------------------------------------------------

struct ErrorCase {
    std::string name;
    std::string url;
    std::string kind;  // "complete" or "error"
    int code;
    // A subCode of -1 in a case skips the sub-code check.
    int subCode;
    bool usable;
};

TEST_F(ServiceApiTest, OutcomesAndTheirCodes) {
    // A 404 with a JSON body is an error whose reply still parses, while a 500 HTML page gives no
    // usable reply. A 40 MB reply goes past the cap and ends in error, but 2 MB is allowed.
    // Cut-off JSON completes with a usable reply; too deep a reply, or one with too many values,
    // completes with an unusable one.
    const std::vector<ErrorCase> cases = {
        {"404 with JSON", Http("/no/such/route"), "error", tolvaren::SE_HTTP_STATUS, 404, true},
        {"500 with HTML", Http("/__dev/echo?fault=status:500:html"), "error", tolvaren::SE_HTTP_STATUS, 500, false},
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "error", tolvaren::SE_TRANSPORT, 7,
         false},
        // Cut off: what was read before the break still makes a reply.
        {"reset", Http("/__dev/echo?fault=reset"), "error", tolvaren::SE_TRANSPORT, 56, true},
        {"short", Http("/__dev/echo?fault=short"), "error", tolvaren::SE_TRANSPORT, 18, true},
        {"down to HTTP", Https("/__dev/echo?fault=tohttp"), "error", tolvaren::SE_TRANSPORT, -1, false},
        {"beyond the reply cap", Http("/__dev/echo?fault=huge:40000000"), "error", tolvaren::SE_TRANSPORT, 23, false},
        {"cut-off JSON", Http("/__dev/echo?fault=malformed"), "complete", 0, 0, true},
        {"nested too deep", Http("/__dev/echo?fault=deep:100000"), "complete", 0, 0, false},
        {"large but allowed", Http("/__dev/echo?fault=huge:2000000"), "complete", 0, 0, true},
        // Twice the value bound in "0,": 1 MB, far under the size cap. Values, not
        // bytes, are what the bound counts (a 32 MB text of them would take over a
        // gigabyte once parsed), so a text just past it shows the refusal as well.
        {"tiny elements over the value bound",
         Http("/__dev/echo?fault=many:" + std::to_string(2 * Util::JsonLimits().maxValues)), "complete", 0, 0, false},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UserTaskInfo task = Task(c.name);
        // Every case goes through OnCheckUpdate, which takes any address.
        ASSERT_EQ(0, methods->OnCheckUpdate(0, c.url.c_str(), &task));
        // A reply over the size cap is 32 MB on the wire, which takes an
        // unoptimised, instrumented build on a busy machine well over the
        // default wait.
        ASSERT_TRUE(listener->waitReleased(c.name, 1, 180000));
        const std::vector<Outcome> outcomes = listener->outcomes(c.name);
        ASSERT_EQ(2u, outcomes.size());
        EXPECT_EQ(c.kind, outcomes[0].kind);
        EXPECT_EQ(tolvaren::TVROPT_CHECK_UPDATE, outcomes[0].optionId);
        if (c.kind == "error") {
            EXPECT_EQ(c.code, outcomes[0].code);
            if (c.subCode >= 0) {
                EXPECT_EQ(c.subCode, outcomes[0].subCode);
            }
        }
        // usable reports whether the reply parsed; the first 200 characters of the reply go into
        // the failure message.
        EXPECT_EQ(c.usable, outcomes[0].usable) << outcomes[0].reply.substr(0, 200);
        EXPECT_EQ("release", outcomes[1].kind);
    }
}

// Holds the reply thread inside the completion of the task "slow" until told,
// as a reply that takes long to parse would.
class SlowListener {
public:
    explicit SlowListener(ITolvaren& service) : m_service(service) {
        // Subscribes alongside the fixture's listener, which keeps recording outcomes.
        m_service.OnComplete += Util::MakeDelegate(this, &SlowListener::onComplete);
    }
    // Removes the same member delegate for this object.
    ~SlowListener() { m_service.OnComplete -= Util::MakeDelegate(this, &SlowListener::onComplete); }
    bool waitInside() {
        std::unique_lock<std::mutex> hold(m_lock);
        // False after 30 s means the slow completion never started.
        return m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_inside; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    void onComplete(unsigned int, const char*, tolvaren::ParsingObject*, const UserTaskInfo* task,
                    const httpengine::RequestDetails*) {
        // Only the task named slow is held; every other completion passes straight through.
        if (std::string(task->name) != "slow")
            return;
        std::unique_lock<std::mutex> hold(m_lock);
        m_inside = true;
        m_changed.notify_all();
        // Blocks the reply thread until release, for at most 30 s, so a failing test cannot hang
        // for good.
        m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_released; });
    }
    ITolvaren& m_service;
    std::mutex m_lock;  // guards the flags
    std::condition_variable m_changed;
    bool m_inside = false, m_released = false;
};

// A reply still being handled never holds up the other transfers: the engine
// goes on while the reply thread works.
TEST_F(ServiceApiTest, SlowReplyHoldsUpNoOtherTransfer) {
    SlowListener slow(*service);
    const UserTaskInfo first = Task("slow"), second = Task("other");
    ASSERT_EQ(0, methods->OnCheckUpdate(0, Http("/__dev/echo?tag=slow").c_str(), &first));
    // From here the reply thread is held inside slow's completion.
    ASSERT_TRUE(slow.waitInside());
    // Sent while the reply thread is blocked; it must still reach the server within 10 s.
    ASSERT_EQ(0, methods->OnCheckUpdate(0, Http("/__dev/echo?tag=other").c_str(), &second));
    EXPECT_TRUE(WaitForRequests(
        "/__dev/echo", [](const Json::Value& sent) { return CountWithQuery(sent, "tag", "other") == 1; }, 10000));
    // Released only after that check, so the test shows the engine went on while the reply thread
    // waited.
    slow.release();
    ASSERT_TRUE(listener->waitReleased("slow"));
    ASSERT_TRUE(listener->waitReleased("other"));
    // Each request still gets its result before its release.
    for (const char* name : {"slow", "other"}) {
        const std::vector<Outcome> outcomes = listener->outcomes(name);
        ASSERT_EQ(2u, outcomes.size()) << name;
        EXPECT_EQ("complete", outcomes[0].kind) << name;
        EXPECT_EQ("release", outcomes[1].kind) << name;
    }
}

TEST_F(ServiceApiTest, TaskIsHandedBackWithItsContext) {
    int owner = 0;
    // The second argument is a context pointer, handed back unchanged in every outcome.
    const UserTaskInfo task = Task("with context", &owner);
    ASSERT_EQ(0, methods->OnGetPCConfigList(&task));
    ASSERT_TRUE(listener->waitReleased("with context"));
    for (const Outcome& o : listener->outcomes("with context"))
        EXPECT_EQ(&owner, o.context);
    ASSERT_EQ(0, methods->OnGetPCConfigList(nullptr));  // no task: an all-zero one is handed back
    // A null task comes back with an empty name, so the listener files it under "", with a null
    // context.
    ASSERT_TRUE(listener->waitReleased(""));
    EXPECT_EQ(nullptr, listener->outcomes("")[0].context);
}

// --- Life of the service object ----------------------------------------------------

TEST(ServiceLifecycle, RequestWithoutARunningEngineIsReleasedAtOnce) {
    // Not a fixture test: nothing starts the service yet, so the first request meets a stopped
    // engine.
    ASSERT_TRUE(g_server->clearRequests());
    boost::shared_ptr<ITolvaren> service = tolvaren::TvrFactory::getTolvaren();
    ServiceListener listener(*service);
    const UserTaskInfo before = Task("before start");
    EXPECT_EQ(0, service->GetMethod()->OnGetLoginSid(&before));
    // Counted without a wait, because the release fires before OnGetLoginSid returns.
    EXPECT_EQ(1u, listener.count("before start", "release")) << "released within the call";

    ASSERT_EQ(0, service->Start());
    const UserTaskInfo running = Task("running");
    ASSERT_EQ(0, service->GetMethod()->OnGetLoginSid(&running));
    ASSERT_TRUE(listener.waitReleased("running"));
    // Stop returns 0 for the running engine.
    EXPECT_EQ(0, service->Stop());

    const UserTaskInfo after = Task("after stop");
    EXPECT_EQ(0, service->GetMethod()->OnGetLoginSid(&after));
    EXPECT_EQ(1u, listener.count("after stop", "release"));
    // A request after Stop gets only its release and no result.
    EXPECT_EQ(0u, listener.count("after stop", "complete") + listener.count("after stop", "error"));
    EXPECT_EQ(1u, g_server->requests("/getsessionid").size()) << "only the request of the running engine was sent";
}

TEST(ServiceLifecycle, FactorySharesOneObjectWhileItIsHeld) {
    boost::shared_ptr<ITolvaren> a = tolvaren::TvrFactory::getTolvaren();
    boost::shared_ptr<ITolvaren> b = tolvaren::TvrFactory::getTolvaren();
    // Both calls give the same object while a holds it.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->GetMethod(), b->GetMethod());
    a.reset();
    b.reset();
    // With every holder gone, the factory's weak reference has expired.
    EXPECT_TRUE(tolvaren::TvrFactory::mTvrPtr.expired());
    boost::shared_ptr<ITolvaren> c = tolvaren::TvrFactory::getTolvaren();
    // A new object is then made on demand.
    EXPECT_TRUE(c);
}

TEST_F(ServiceApiTest, LoggedAddressesHideCredentials) {
    // Both paths stall, so the first login and info requests stay in flight and the repeats below
    // are refused as duplicates.
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "stall:60000"));
    ASSERT_TRUE(g_server->armFault("/api/pull.do", "stall:60000"));
    const UserTaskInfo login = Task("login"), info = Task("info");
    ASSERT_EQ(0, methods->OnLoginOauth("demo", "demo123", &login));
    ASSERT_EQ(0, methods->OnGetUserInfomation("secret-session", &info));
    // The service library writes its own log file.
    TvrTestSupport::ModuleLog log("TvrSDKAPI");
    // The duplicate refusal logs the request's address, which is where the masking shows.
    EXPECT_EQ(tolvaren::SR_DUPLICATE, methods->OnLoginOauth("demo", "demo123", &login));
    EXPECT_EQ(tolvaren::SR_DUPLICATE, methods->OnGetUserInfomation("secret-session", &info));
    const std::string logged = log.Since();
    EXPECT_NE(std::string::npos, logged.find("Task is exist")) << logged;
    EXPECT_NE(std::string::npos, logged.find("password=***")) << logged;
    EXPECT_NE(std::string::npos, logged.find("sid=***")) << logged;
    // Neither the password digest nor the session id appears anywhere in the log.
    EXPECT_EQ(std::string::npos, logged.find(Util::USecurityTools::md5("demo123"))) << logged;
    EXPECT_EQ(std::string::npos, logged.find("secret-session")) << logged;

    // A name that would end the query early ("#") still leaves the digest masked.
    const UserTaskInfo odd = Task("odd");
    // Armed again, so the odd login also stays in flight and its repeat is a duplicate.
    ASSERT_TRUE(g_server->armFault("/sso/gettoken", "stall:60000"));
    ASSERT_EQ(0, methods->OnLoginOauth("x#y&z", "hidden-pw", &odd));
    // Restart limits Since to what is written from here on, leaving out the first part's lines.
    log.Restart();
    EXPECT_EQ(tolvaren::SR_DUPLICATE, methods->OnLoginOauth("x#y&z", "hidden-pw", &odd));
    const std::string oddLog = log.Since();
    EXPECT_NE(std::string::npos, oddLog.find("password=***")) << oddLog;
    EXPECT_EQ(std::string::npos, oddLog.find(Util::USecurityTools::md5("hidden-pw"))) << oddLog;
    // Releases the three stalled requests before the test ends.
    service->CancelAll();
    ASSERT_TRUE(listener->waitReleased("odd"));
    ASSERT_TRUE(listener->waitReleased("login"));
    ASSERT_TRUE(listener->waitReleased("info"));
}

}  // namespace
