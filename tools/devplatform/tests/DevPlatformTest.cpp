// The development platform server as other tests rely on it: start-up on free
// ports with its test CA, the demo account's login flow, the my-games routes,
// the version check, the fault controls and the test support's settings file.
#include "DevPlatformProcess.h"
#include "DevPlatformSuite.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

namespace {

// A short name for the platform's JSON parser; GetJson, PostJson and the tests below use it to
// turn an answer's body into a Json::Value.
constexpr auto Parse = &devplatform::ParseJson;

// Hashes the text in one call to OpenSSL's EVP_Digest with MD5, then writes each digest byte as
// two lowercase hex digits, high nibble first, so the 16-byte digest becomes 32 characters; the
// token route's password parameter is sent in this form.
std::string Md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (unsigned int i = 0; i < size; ++i) {
        // For example, byte 0xa7 gives hex[0xa] = 'a' and then hex[7] = '7'.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// The fixture's server and Http() come from DevPlatformSuite; this class adds an HTTPS client and
// JSON shortcuts on top of them.
class DevPlatformTest : public devplatform::DevPlatformSuite {
protected:
    // Each call builds a new client that verifies the server's certificate against the platform's
    // own CA file, so the handshake only succeeds for a certificate that CA signed; the 30 s read
    // timeout leaves room for slow runs.
    std::unique_ptr<httplib::SSLClient> Https() {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server->httpsPort());
        client->set_ca_cert_path(server->caFile().c_str());
        client->enable_server_certificate_verification(true);
        client->set_read_timeout(30);
        return client;
    }
    // The JSON answer of a GET over HTTP ({} when there is none).
    Json::Value GetJson(const std::string& target) {
        auto res = Http().Get(target);
        // A request with no answer yields a null Json::Value, so lookups in the tests return 0 or
        // "" and the expectations fail on the value instead of dereferencing a missing response.
        return res ? Parse(res->body) : Json::Value();
    }
    // Like GetJson, but it posts the body as given under an application/json type. Bodies that are
    // not JSON, such as "json=..." or "not a record", are sent unchanged, and the push route tests
    // rely on that.
    Json::Value PostJson(const std::string& target, const std::string& body) {
        auto res = Http().Post(target, body, "application/json");
        return res ? Parse(res->body) : Json::Value();
    }
};

TEST_F(DevPlatformTest, ServesHttpAndVerifiedHttpsOnLoopback) {
    EXPECT_GT(server->httpPort(), 0);
    EXPECT_GT(server->httpsPort(), 0);
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(server->httpPort()), server->httpBase());
    EXPECT_EQ("https://127.0.0.1:" + std::to_string(server->httpsPort()), server->httpsBase());
    auto https = Https();
    auto res = https->Get("/__dev/info");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    const Json::Value info = Parse(res->body);
    // The info route reports the same HTTPS port and CA file that the process object knows, which
    // shows the client reached the server this fixture started.
    EXPECT_EQ(server->httpsPort(), info["https_port"].asInt());
    EXPECT_EQ(server->caFile(), info["ca_file"].asString());

    // A client that trusts only the system's authorities refuses the server.
    httplib::SSLClient stranger("127.0.0.1", server->httpsPort());
    // Only the system bundle is trusted here, so the platform's certificate can't be verified and
    // the request yields no result.
    stranger.set_ca_cert_path("/etc/ssl/certs/ca-certificates.crt");
    stranger.enable_server_certificate_verification(true);
    EXPECT_FALSE(stranger.Get("/__dev/info"));
}

TEST_F(DevPlatformTest, TwoServersRunSideBySide) {
    devplatform::DevPlatformProcess other;
    // A second process with its own extra arguments. Its port differs from the fixture server's,
    // so both run at once, and its version check answers the update type given on its command
    // line.
    ASSERT_TRUE(other.start({"", 0, 0, {"--update-type", "Upgrade"}, 30000})) << other.lastError();
    EXPECT_NE(server->httpPort(), other.httpPort());
    httplib::Client client("127.0.0.1", other.httpPort());
    auto res = client.Get("/api/chkversion?version=1.0.0.1&checktype=autocheck");
    ASSERT_TRUE(res);
    EXPECT_EQ("Upgrade", Parse(res->body)["data"]["update_type"].asString());
    other.stop();
    EXPECT_FALSE(other.running());
    // After stop nothing listens on that port any more, so the same client gets no result.
    EXPECT_FALSE(client.Get("/__dev/info")) << "stopped";
}

TEST_F(DevPlatformTest, DemoAccountLogsIn) {
    auto https = Https();
    const std::string token = "/sso/gettoken?v=2&username=demo@tolvaren.local&password=";
    // The password parameter is the MD5 hex of the password. A wrong one is refused with status 0
    // in the JSON body, not with an HTTP error.
    auto wrong = https->Get(token + Md5("wrong"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(0, Parse(wrong->body)["status"].asInt());

    auto res = https->Get(token + Md5("demo123"));
    ASSERT_TRUE(res);
    const Json::Value tokens = Parse(res->body);
    ASSERT_EQ(1, tokens["status"].asInt()) << res->body;
    ASSERT_FALSE(tokens["msg"].asString().empty());

    // The token answer's data is sent back as a "login" record. The body is the text "json="
    // followed by the styled record, and the reply's data.sid is the session that every pull.do
    // call below needs.
    Json::Value record;
    record["cmd"] = "login";
    record["data"] = tokens["data"];
    record["data"]["key"] = "";
    const Json::Value verified = PostJson("/api/push.do", "json=" + record.toStyledString());
    ASSERT_EQ(200, verified["code"].asInt()) << devplatform::CompactJson(verified);
    const std::string sid = verified["data"]["sid"].asString();
    ASSERT_FALSE(sid.empty());

    const Json::Value me = GetJson("/api/pull.do?cmd=get_my_info&sid=" + sid);
    EXPECT_EQ(200, me["code"].asInt());
    EXPECT_EQ("10001", me["data"]["user_id"].asString());
    // The account info must never carry the password member.
    EXPECT_FALSE(me["data"].isMember("password"));
    EXPECT_EQ(3, GetJson("/api/pull.do?cmd=ping&sid=" + sid)["data"]["honor"]["level"].asInt());
    // An unknown sid is refused with code 401 in the body.
    EXPECT_EQ(401, GetJson("/api/pull.do?cmd=ping&sid=unknown")["code"].asInt());

    // Adding this member to an otherwise valid login record makes the push route answer code 500,
    // and a body that is not a record at all gets 400.
    record["data"]["tkinf58217"] = "forged";
    EXPECT_EQ(500, PostJson("/api/push.do", "json=" + record.toStyledString())["code"].asInt());
    EXPECT_EQ(400, PostJson("/api/push.do", "not a record")["code"].asInt());
}

TEST_F(DevPlatformTest, CaptchaSessionGuardsTheTokenWhenGiven) {
    auto https = Https();
    auto session = https->Get("/getsessionid");
    ASSERT_TRUE(session);
    const std::string sid = Parse(session->body)["data"]["sid"].asString();
    ASSERT_FALSE(sid.empty());
    auto picture = https->Get("/captcha?sid=" + sid + "&refresh=1");
    ASSERT_TRUE(picture);
    // The captcha route answers with a path on the same host, which this client then requests over
    // the same HTTPS connection settings.
    const std::string path = Parse(picture->body)["url"].asString();
    EXPECT_EQ(path, "/captcha/image?sid=" + sid) << "a path on the account host";
    // The picture is given only to a POST with returntype=image, and a GET of the same path is
    // refused with 405.
    auto jpeg = https->Post(path, "returntype=image", "application/x-www-form-urlencoded");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->status, 200);
    EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(jpeg->body.substr(0, 3), "\xff\xd8\xff");
    auto other = https->Get(path);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 405);

    // With sid and validcode in the query, the token route also checks the code. For the same
    // account and password, 0000 is refused (status 0) and 1234 is accepted (status 1).
    const std::string token = "/sso/gettoken?v=2&username=demo@tolvaren.local&password=" + Md5("demo123") +
                              "&sid=" + sid + "&validcode=";
    EXPECT_EQ(0, Parse(https->Get(token + "0000")->body)["status"].asInt());
    EXPECT_EQ(1, Parse(https->Get(token + "1234")->body)["status"].asInt());
}

TEST_F(DevPlatformTest, MyGamesRoutes) {
    // The demo account owns 3 games, so page 1 of size 2 holds 2 entries and page 2 holds the
    // remaining 1, while count stays the total of 3.
    Json::Value list = PostJson("/cms/mygame/myGameList.json", "{\"input\":{\"page\":1,\"size\":2,\"userID\":10001}}");
    EXPECT_EQ(0, list["status"].asInt());
    EXPECT_EQ(3, list["data"]["count"].asInt());
    ASSERT_EQ(2u, list["data"]["mygameList"].size());
    // find(...) == 0 means the logo URL begins with the server's HTTP base, so the pictures point
    // back at this server.
    EXPECT_EQ(0u, list["data"]["mygameList"][0]["exeLogo"].asString().find(server->httpBase()));
    list = PostJson("/cms/mygame/myGameList.json", "{\"input\":{\"page\":2,\"size\":2,\"userID\":10001}}");
    EXPECT_EQ(1u, list["data"]["mygameList"].size());

    // User 1 is not an account, so it gets status 1. Game 104 is not among account 10001's games,
    // and its detail gets status 2008.
    EXPECT_EQ(1, PostJson("/cms/mygame/myGameList.json", "{\"input\":{\"page\":1,\"size\":2,\"userID\":1}}")["status"]
                     .asInt());
    EXPECT_EQ(2008, PostJson("/cms/mygame/myGameDetail.json", "{\"input\":{\"gameID\":104,\"userID\":10001}}")["status"]
                        .asInt());
    // The gameList form asks for several games at once, and the answer holds one entry for each
    // game asked.
    const Json::Value detail = PostJson("/cms/mygame/myGameDetail.json",
                                        "{\"input\":{\"userID\":10001,\"gameList\":[{\"gameID\":101},{\"gameID\":103}]}}");
    EXPECT_EQ(2u, detail["data"]["mygameList"].size());
    EXPECT_EQ(2u, PostJson("/cms/mygame/recommendList.json", "{\"input\":{\"page\":1,\"size\":10}}")["data"]
                      ["recommendGameList"].size());

    // The history counts 2 games at first. Reporting play time for game 102 adds it, so the same
    // query then counts 3.
    const Json::Value before = PostJson("/cms/mygame/myGameHisList.json",
                                        "{\"input\":{\"page\":1,\"size\":10,\"userID\":10001,\"searchDays\":30}}");
    EXPECT_EQ(2, before["data"]["count"].asInt()) << "games 101 and 103 were played";
    EXPECT_EQ(0, PostJson("/cms/mygame/gameTime.json",
                          "{\"input\":{\"userID\":10001,\"gameID\":102,\"gameTime\":60,\"gameTimeSum\":60}}")["status"]
                     .asInt());
    const Json::Value after = PostJson("/cms/mygame/myGameHisList.json",
                                       "{\"input\":{\"page\":1,\"size\":10,\"userID\":10001,\"searchDays\":30}}");
    EXPECT_EQ(3, after["data"]["count"].asInt());

    const Json::Value config = PostJson("/cms/mygame/gameConfig.json", "{\"input\":{\"gameID\":101}}");
    EXPECT_EQ("Core i5-8400", config["data"]["gameConfig"]["pcTjCpu"].asString());
    EXPECT_EQ(4096, config["data"]["gameConfig"]["pcBzMem"].asInt());
    // A body cut off in the middle of its JSON gets status 400.
    EXPECT_EQ(400, PostJson("/cms/mygame/gameConfig.json", "{\"input\":")["status"].asInt());
    // Every demo game has requirements the configuration check can compare, the
    // recommended ones above the minimum.
    for (int id : {101, 102, 103, 104, 105}) {
        SCOPED_TRACE(id);
        const Json::Value game =
            PostJson("/cms/mygame/gameConfig.json", "{\"input\":{\"gameID\":" + std::to_string(id) + "}}");
        EXPECT_EQ(0, game["status"].asInt());
        const Json::Value& c = game["data"]["gameConfig"];
        // Each of the four parts must have text under both the pcTj and the pcBz names.
        for (const char* part : {"Cpu", "Gc", "Directx", "Os"}) {
            EXPECT_FALSE(c[std::string("pcTj") + part].asString().empty()) << part;
            EXPECT_FALSE(c[std::string("pcBz") + part].asString().empty()) << part;
        }
        // Memory and disk under pcTj must be at least the pcBz values, and pcBz memory must be
        // above zero.
        EXPECT_GE(c["pcTjMem"].asInt(), c["pcBzMem"].asInt());
        EXPECT_GE(c["pcTjHd"].asInt(), c["pcBzHd"].asInt());
        EXPECT_GT(c["pcBzMem"].asInt(), 0);
    }
    // The PC configuration route answers flag 0 with an os object.
    EXPECT_EQ(0, GetJson("/api/pcconfig")["flag"].asInt());
    EXPECT_TRUE(GetJson("/api/pcconfig")["data"]["os"].isObject());
}

// The main window's scenario of many purchased games, on a server of its own:
// it replaces the owned list the other tests rely on.
class MainWndScenarios : public DevPlatformTest {
protected:
    // A hundred thousand games take the sanitized server a while on a busy machine.
    httplib::Client Patient() {
        // A copy of the suite's HTTP client in which only the read timeout is raised, to 180 s.
        httplib::Client client = Http();
        client.set_read_timeout(180);
        return client;
    }
    // purchased?count=<text>: the HTTP status, and the owned count afterwards.
    std::pair<int, int> Purchase(const std::string& count) {
        // The count goes into the query as raw text, so malformed counts reach the server
        // unchanged. No answer gives {0, -1}, which no case expects, so a lost connection fails
        // the comparison. A 400 must also name the bound 100000 in its msg. The owned count is
        // read back after every call, whether it was refused or not.
        auto res = Patient().Post("/__dev/mainwnd/purchased?count=" + count, "", "application/json");
        if (!res)
            return {0, -1};
        if (res->status == 400)
            EXPECT_NE(Parse(res->body)["msg"].asString().find("100000"), std::string::npos) << res->body;
        return {res->status, Owned()["data"]["count"].asInt()};
    }
    // A page size of 1 by default: the callers mostly need only count, and a page of one keeps the
    // answer small even when 100000 games are owned.
    Json::Value Owned(int page = 1, int size = 1) {
        auto res = Patient().Post("/cms/mygame/myGameList.json",
                                  "{\"input\":{\"page\":" + std::to_string(page) + ",\"size\":" + std::to_string(size) +
                                      ",\"userID\":10001}}",
                                  "application/json");
        return res ? Parse(res->body) : Json::Value();
    }
};

TEST_F(MainWndScenarios, PurchasedServesTheCountAskedUpToItsBound) {
    // The cases run in order, and each one reads the count the earlier ones left behind. After
    // "1000", every refused count must leave 1000; "0" brings back the built-in three, and "1"
    // then leaves one.
    const struct {
        const char* count;
        int status;
        int owned;  // afterwards
    } cases[] = {
        {"1000", 200, 1000},
        {"100001", 400, 1000},  // above the bound: refused, the list stays
        {"-1", 400, 1000},
        {"12abc", 400, 1000},
        {"", 400, 1000},
        {"99999999999999999999", 400, 1000},
        {"0", 200, 3},  // the built-in three
        {"1", 200, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(Purchase(c.count), std::make_pair(c.status, c.owned));
    }

    // Two thousand distinct games, none of them the unpriced recommendation.
    ASSERT_EQ(Purchase("2000").first, 200);
    ASSERT_EQ(Http().Post("/__dev/mainwnd/unpriced", "", "application/json")->status, 200);
    // A single page of 2000 returns the whole list. Collecting the IDs into a set checks that all
    // 2000 are distinct.
    const Json::Value list = Owned(1, 2000)["data"]["mygameList"];
    ASSERT_EQ(list.size(), 2000u);
    std::set<long long> ids;
    for (const Json::Value& game : list)
        ids.insert(game["gameID"].asLargestInt());
    EXPECT_EQ(ids.size(), 2000u);
    // Game 2001 gets status 2008, the status a game the account does not own got in MyGamesRoutes,
    // so it is not among the 2000 bought.
    EXPECT_EQ(PostJson("/cms/mygame/myGameDetail.json", "{\"input\":{\"gameID\":2001,\"userID\":10001}}")["status"]
                  .asInt(),
              2008);

    // The bound itself (slow under the sanitizers: the list is walked whole).
    EXPECT_EQ(Purchase("100000"), std::make_pair(200, 100000));
}

TEST_F(DevPlatformTest, VersionCheckAnswersTheChosenUpdateType) {
    const std::string target = "/api/chkversion?version=1.0.0.1&checktype=autocheck";
    // Before any patch, the check answers code 1 and NoUpdate, and each listed member is a string.
    Json::Value reply = GetJson(target);
    EXPECT_EQ(1, reply["code"].asInt());
    EXPECT_EQ("NoUpdate", reply["data"]["update_type"].asString());
    for (const char* member : {"version", "update_content", "file", "filemd5", "filesize"})
        EXPECT_TRUE(reply["data"][member].isString()) << member;

    Json::Value patch;
    patch["data"]["update_type"] = "Force";
    patch["data"]["filemd5"] = "0123";
    // setData merges the patch into the stored answer. Only update_type and filemd5 change, while
    // version stays 1.0.0.2.
    ASSERT_TRUE(server->setData("version_check", patch));
    reply = GetJson(target);
    EXPECT_EQ("Force", reply["data"]["update_type"].asString());
    EXPECT_EQ("0123", reply["data"]["filemd5"].asString());
    EXPECT_EQ("1.0.0.2", reply["data"]["version"].asString()) << "other members are kept";
    // Without a version in the query, the route answers code 0.
    EXPECT_EQ(0, GetJson("/api/chkversion")["code"].asInt()) << "no version asked";
    // The type is set back to NoUpdate, so later version checks see it again. filemd5 keeps 0123,
    // since the patch still carries it.
    patch["data"]["update_type"] = "NoUpdate";
    ASSERT_TRUE(server->setData("version_check", patch));
}

TEST_F(DevPlatformTest, ArmedFaultsAndTheRequestLog) {
    // The log is cleared first, so the counts below hold only this test's requests.
    ASSERT_TRUE(server->clearRequests());
    // The route is armed with a 503 fault for 2 requests. The first two GETs get 503 and the
    // X-Dev-Fault header, and the third is served normally with 200 and no header.
    ASSERT_TRUE(server->armFault("/api/pcconfig", "status:503:html", 2));
    for (int i = 0; i < 3; ++i) {
        auto res = Http().Get("/api/pcconfig");
        ASSERT_TRUE(res);
        EXPECT_EQ(i < 2 ? 503 : 200, res->status) << i;
        EXPECT_EQ(i < 2, res->has_header("X-Dev-Fault")) << i;
    }
    // A fault name the platform doesn't know can't be armed, so armFault reports false.
    EXPECT_FALSE(server->armFault("/x", "no-such-fault"));

    // A fault can also be asked for a single request through the X-Dev-Fault request header;
    // status:418 makes the echo route answer 418.
    httplib::Headers asked = {{"X-Dev-Fault", "status:418"}};
    auto teapot = Http().Get("/__dev/echo", asked);
    ASSERT_TRUE(teapot);
    EXPECT_EQ(418, teapot->status);
    auto unknown = Http().Get("/__dev/echo?fault=bogus");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(200, unknown->status) << "an unknown fault serves the route";

    // The result is not checked. The third logged echo request (after the 418 one and the bogus
    // one) must be this POST, with its body, its parsed query and its scheme recorded.
    Http().Post("/__dev/echo?k=v", "hello", "text/plain");
    const Json::Value log = server->requests("/__dev/echo");
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("hello", log[2]["body"].asString());
    EXPECT_EQ("v", log[2]["query"]["k"].asString());
    EXPECT_EQ("http", log[2]["scheme"].asString());
    // All three pcconfig requests are logged, the two faulted ones as well as the one served.
    EXPECT_EQ(3u, server->requests("/api/pcconfig").size());
    ASSERT_TRUE(server->clearRequests());
    EXPECT_EQ(0u, server->requests().size());
}

// A name from the request goes into the page as text: the markup that would
// end the text or an attribute arrives as entities, never as markup.
TEST_F(DevPlatformTest, PagesShowRequestTextEscaped) {
    // The percent-encoded name decodes to <b>"x"&y</b>. It must appear with <, >, " and & each
    // written as an entity, and no raw <b> tag may appear.
    auto res = Http().Get("/user/activation/check.do?user_name=%3Cb%3E%22x%22%26y%3C%2Fb%3E");
    ASSERT_TRUE(res);
    EXPECT_NE(std::string::npos, res->body.find("&lt;b&gt;&quot;x&quot;&amp;y&lt;/b&gt;")) << res->body;
    EXPECT_EQ(std::string::npos, res->body.find("<b>")) << res->body;
}

// Every page the client's menus and the store page lead to is a page, and the
// store's "购买" leads back to this server, port included.
TEST_F(DevPlatformTest, MenuAndStoreLinksLeadToPages) {
    const struct {
        const char* path;
        const char* title;
    } pages[] = {
        {"/user/order/list.do", "我的订单"},        {"/user/game/cd_key_list.do", "我的CD-Key"},
        {"/user/order/log_list.do", "我的交易日志"}, {"/user/order/coupon.do", "我的优惠券"},
        {"/faq", "常见问题"},                      {"/user/orders.do", "我的订单"},
    };
    // Each path, fetched over HTTPS, must answer 200 with a Content-Type that begins with
    // text/html (rfind from position 0 tests a prefix) and an h1 heading holding the expected
    // title.
    for (const auto& page : pages) {
        auto res = Https()->Get(page.path);
        ASSERT_TRUE(res) << page.path;
        EXPECT_EQ(res->status, 200) << page.path;
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u) << page.path;
        EXPECT_NE(res->body.find(std::string("<h1>") + page.title + "</h1>"), std::string::npos) << page.path;
    }
    auto game = Https()->Get("/game/show/id/101");
    ASSERT_TRUE(game);
    const std::string buy = "href=\"client://check-login/" + server->httpsBase() + "/cart?add=101\"";
    EXPECT_NE(game->body.find(buy), std::string::npos) << game->body;
}

// "立即注册": the registration page is a form, and the platform answers it.
TEST_F(DevPlatformTest, RegistrationFormIsAnswered) {
    auto page = Https()->Get("/user/register.do");
    ASSERT_TRUE(page);
    // The page must hold a form with id register that posts back to its own path.
    EXPECT_NE(page->body.find("<form id=\"register\" method=\"post\" action=\"/user/register.do\">"),
              std::string::npos);
    EXPECT_NE(page->body.find("client://register-license/"), std::string::npos) << "the window's links stay";

    // The last five digits of the pid make a name unlikely to be taken already, so the form with
    // that name can be accepted once.
    const std::string name = "newbie" + std::to_string(::getpid() % 100000);
    // The order matters. The valid form is accepted once, and the identical form right after it is
    // refused as taken. demo is refused because the demo account already has that name.
    const struct {
        std::string form;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"user_name=ab&password=secret1&password2=secret1&email=a%40b.cn&agree=1", "用户名须为"},
        {"user_name=bad%3Cname%3E&password=secret1&password2=secret1&email=a%40b.cn&agree=1", "用户名须为"},
        {"user_name=" + name + "&password=12345&password2=12345&email=a%40b.cn&agree=1", "密码须为"},
        {"user_name=" + name + "&password=secret1&password2=secret2&email=a%40b.cn&agree=1", "两次输入的密码不一致"},
        {"user_name=" + name + "&password=secret1&password2=secret1&email=nobody&agree=1", "邮箱格式不正确"},
        {"user_name=" + name + "&password=secret1&password2=secret1&email=a%40b.cn", "请先同意服务协议"},
        {"user_name=demo&password=secret1&password2=secret1&email=a%40b.cn&agree=1", "该用户名已被注册"},
        {"user_name=" + name + "&password=secret1&password2=secret1&email=a%40b.cn&agree=1", nullptr},
        {"user_name=" + name + "&password=secret1&password2=secret1&email=a%40b.cn&agree=1", "该用户名已被注册"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        auto res = Https()->Post("/user/register.do", c.form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // A refused form keeps status 200 and shows the error paragraph beginning with the
        // expected text. It has no done marker, and the bad name comes back as entities, never as
        // a <name> tag.
        if (c.error) {
            EXPECT_NE(res->body.find(std::string("<p id=\"error\" style=\"color:#f66\">") + c.error),
                      std::string::npos)
                << res->body;
            EXPECT_EQ(res->body.find("id=\"done\""), std::string::npos);
            EXPECT_EQ(res->body.find("<name>"), std::string::npos) << "the form's text comes back escaped";
        } else {
            // An accepted form shows the done paragraph and a link to the activation check for the
            // new name.
            EXPECT_NE(res->body.find("<p id=\"done\">"), std::string::npos) << res->body;
            EXPECT_NE(res->body.find("/user/activation/check.do?user_name=" + name), std::string::npos);
        }
    }
}

// A default start. The settings file lands under XDG_CONFIG_HOME/tolvaren with this server's
// hosts, the portal domain and the pairs given. Each search includes the newline, so a key's whole
// value is matched.
TEST(DevPlatformProcess, WritesTheClientSettings) {
    devplatform::DevPlatformProcess server;
    ASSERT_TRUE(server.start()) << server.lastError();
    ASSERT_TRUE(server.writeClientSettings({{"CaFile", ""}, {"Extra", "1"}}));
    std::ifstream in(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tolvaren/settings.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("AccountHost=" + server.httpsBase() + "\n"));
    EXPECT_NE(std::string::npos, text.str().find("StoreHost=" + server.httpBase() + "\n"));
    EXPECT_NE(std::string::npos, text.str().find("PortalDomain=tolvaren.local\n"));
    EXPECT_NE(std::string::npos, text.str().find("\nCaFile=\n"));
    EXPECT_NE(std::string::npos, text.str().find("\nExtra=1\n"));
    // The folder's path is read before stop: with no folder given, the server's temporary data
    // folder is removed when it stops.
    const std::string dataDir = server.dataDir();
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(dataDir)) << "the temporary data folder goes with the server";
}

TEST(DevPlatformProcess, DemoDataFromTheDataFolder) {
    // A data folder given under HOME whose demo.json defines the account alice. A successful login
    // as alice with her hashed password shows the file was read.
    const std::string dir = std::string(std::getenv("HOME")) + "/platform-data";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/demo.json") << "{\"account\":{\"name\":\"alice\",\"password\":\"s3cret\","
                                         "\"session\":\"alice-session\",\"user_id\":\"7\"}}";
    devplatform::DevPlatformProcess server;
    ASSERT_TRUE(server.start({dir, 0, 0, {}, 30000})) << server.lastError();
    httplib::SSLClient https("127.0.0.1", server.httpsPort());
    https.set_ca_cert_path(server.caFile().c_str());
    auto res = https.Get("/sso/gettoken?v=2&username=alice@tolvaren.local&password=" + Md5("s3cret"));
    ASSERT_TRUE(res);
    EXPECT_EQ(1, Parse(res->body)["status"].asInt());
    server.stop();
    // A data folder that was given keeps the TLS files the server wrote there after it stops.
    EXPECT_TRUE(std::filesystem::exists(dir + "/tls/ca.pem")) << "a given data folder is kept";

    // Once demo.json holds text that is not a JSON object, the server process exits while
    // starting. start then fails, and lastError names the exit.
    std::ofstream(dir + "/demo.json", std::ios::trunc) << "[not an object";
    EXPECT_FALSE(server.start({dir, 0, 0, {}, 30000}));
    EXPECT_NE(std::string::npos, server.lastError().find("exited")) << server.lastError();
}

// The text of a page as a reader sees it: no markup, no script.
std::string VisibleText(std::string html) {
    // Removes each script element from its opening tag through the 9-character "</script>". A
    // script that is never closed is cut off to the end of the page.
    for (size_t at; (at = html.find("<script")) != std::string::npos;) {
        const size_t end = html.find("</script>", at);
        html.erase(at, end == std::string::npos ? std::string::npos : end + 9 - at);
    }
    std::string text;
    bool inTag = false;
    // Keeps only the characters outside < ... >. Entities stay as written and are not decoded.
    for (char c : html) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) text += c;
    }
    return text;
}

// The link (<a ...>text</a>) whose text is text: its href, or "<none>".
std::string HrefOfLinkWithText(const std::string& html, const std::string& text) {
    // Finds the first ">text</a>", then the nearest "<a " before it, then the first href after
    // that. If that href lies beyond the text, the link has none. For example, <a href="x">go</a>
    // with text go gives x.
    const size_t textAt = html.find(">" + text + "</a>");
    if (textAt == std::string::npos) return "<none>";
    const size_t open = html.rfind("<a ", textAt);
    const size_t href = html.find("href=\"", open);
    if (open == std::string::npos || href == std::string::npos || href > textAt) return "<none>";
    // 6 is the length of href=" , and the value runs up to the next double quote.
    return html.substr(href + 6, html.find('"', href + 6) - href - 6);
}

// A purchase through the store pages: the page tells it in the page's own
// language, the client learns the bought games at once and the page's link
// shows them in its library; the recommendations leave them out from then on,
// and the game stays the account's after the platform restarted.
TEST(DevPlatformProcess, APurchaseIsToldInThePagesLanguageAndStaysAfterARestart) {
    // A data folder under HOME is given and kept across both starts, so the purchase has to
    // survive the restart. owned reads account 10001's first 50 games as a set of IDs.
    const std::string dir = std::string(std::getenv("HOME")) + "/platform-purchase";
    std::filesystem::create_directories(dir);
    devplatform::DevPlatformProcess server;
    const auto owned = [&server] {
        httplib::Client http("127.0.0.1", server.httpPort());
        auto res = http.Post("/cms/mygame/myGameList.json", "{\"input\":{\"page\":1,\"size\":50,\"userID\":10001}}",
                             "application/json");
        std::set<long long> ids;
        const Json::Value reply = res ? Parse(res->body) : Json::Value();
        for (const Json::Value& game : reply["data"]["mygameList"])
            ids.insert(game["gameID"].asLargestInt());
        return ids;
    };
    ASSERT_TRUE(server.start({dir, 0, 0, {}, 30000})) << server.lastError();
    const auto recommended = [&server] {
        httplib::Client http("127.0.0.1", server.httpPort());
        auto res = http.Post("/cms/mygame/recommendList.json", "{\"input\":{\"page\":1,\"size\":10}}",
                             "application/json");
        std::set<long long> ids;
        const Json::Value reply = res ? Parse(res->body) : Json::Value();
        for (const Json::Value& game : reply["data"]["recommendGameList"])
            ids.insert(game["gameID"].asLargestInt());
        return ids;
    };
    ASSERT_EQ(owned().count(104), 0u);
    // Before the purchase, game 104 is not owned, and the recommendations are exactly 104 and 105.
    EXPECT_EQ(recommended(), (std::set<long long>{104, 105}));
    {
        httplib::Client http("127.0.0.1", server.httpPort());
        // A GET of /cart/buy carrying the demo session and the cart's game IDs as cookies buys
        // game 104.
        auto res = http.Get("/cart/buy", {{"Cookie", "sid=demo-session; nets_cart_ids=104"}});
        ASSERT_TRUE(res);
        const std::string text = VisibleText(res->body);
        EXPECT_NE(text.find("购买成功"), std::string::npos) << text;
        EXPECT_NE(text.find("雪原猎人"), std::string::npos) << text;
        // With markup and scripts removed, no Latin letter may remain in the visible text.
        EXPECT_EQ(text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos)
            << "a word the page's reader does not read: " << text;
        // "在客户端中查看" opens the library, where the bought games are; the
        // page itself tells the client which games were bought.
        EXPECT_EQ(HrefOfLinkWithText(res->body, "在客户端中查看"), "client://redirect-channel/library") << res->body;
        EXPECT_NE(res->body.find("href=\"client://new-purchase-games/104\""), std::string::npos) << res->body;
        EXPECT_NE(res->body.find("getElementById('bought').click()"), std::string::npos) << res->body;
        EXPECT_NE(res->body.find("id=\"bought\" href=\"client://new-purchase-games/104\""), std::string::npos)
            << res->body;
    }
    // Right after the purchase, 104 is owned and the recommendations drop it, leaving only 105.
    EXPECT_EQ(owned().count(104), 1u);
    EXPECT_EQ(recommended(), (std::set<long long>{105})) << "a game the account owns is recommended";
    server.stop();

    ASSERT_TRUE(server.start({dir, 0, 0, {}, 30000})) << server.lastError();
    // After the restart on the same folder, the owned set holds the three built-in games plus 104.
    const std::set<long long> after = owned();
    EXPECT_EQ(after, (std::set<long long>{101, 102, 103, 104})) << "the purchase was lost with the restart";
    EXPECT_EQ(recommended(), (std::set<long long>{105}));
    server.stop();
}

// A known game that asks for nothing gets empty requirements (the client's
// check then has nothing to compare); only an unknown game is an error.
TEST(DevPlatformProcess, AGameWithoutRequirementsHasEmptyOnes) {
    const std::string dir = std::string(std::getenv("HOME")) + "/platform-noconfig";
    std::filesystem::create_directories(dir);
    // demo.json holds an empty game_config object. Game 103 then answers status 0 with an empty
    // gameConfig object, while the unknown game 99999 gets status 1.
    std::ofstream(dir + "/demo.json") << "{\"game_config\":{}}";
    devplatform::DevPlatformProcess server;
    ASSERT_TRUE(server.start({dir, 0, 0, {}, 30000})) << server.lastError();
    httplib::SSLClient https("127.0.0.1", server.httpsPort());
    https.set_ca_cert_path(server.caFile().c_str());
    const auto config = [&](const std::string& id) {
        auto res = https.Post("/cms/mygame/gameConfig.json", "{\"input\":{\"gameID\":" + id + "}}",
                              "application/json");
        return res ? Parse(res->body) : Json::Value();
    };
    const Json::Value known = config("103");
    EXPECT_EQ(0, known["status"].asInt());
    EXPECT_TRUE(known["data"]["gameConfig"].isObject());
    EXPECT_TRUE(known["data"]["gameConfig"].empty());
    EXPECT_EQ(1, config("99999")["status"].asInt());
    server.stop();
}

}  // namespace

// The pictures the demo data names are PNG files of the expected size, whole
// (zlib inflates the picture data to every row), and nothing else is served there.
TEST_F(DevPlatformTest, DemoPicturesAreServedAsPng) {
    const struct {
        const char* path;
        uint32_t width, height;
    } cases[] = {{"/static/games/103/logo.png", 240, 110},
                 {"/static/games/101/icon.png", 32, 32},
                 {"/static/avatar/3_middle.png", 50, 50}};
    // Reads four bytes as a big-endian unsigned number, the way PNG stores its numbers. Each char
    // is cast to uint8_t first, so bytes above 0x7f don't sign-extend.
    auto be32 = [](const std::string& s, size_t at) {
        return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
               (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = Http().Get(c.path);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
        const std::string& png = res->body;
        // The offsets assume a fixed layout: an 8-byte signature, then IHDR with its type at 12,
        // width at 16 and height at 20, its 13 data bytes and its CRC ending at 33. The first IDAT
        // follows straight after, with its length at 33, its type at 37 and its data from 41.
        ASSERT_GT(png.size(), 45u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(png, 16), c.width);
        EXPECT_EQ(be32(png, 20), c.height);
        ASSERT_EQ(png.substr(37, 4), "IDAT");
        const std::string z = png.substr(41, be32(png, 33));
        // Each row inflates to one filter byte plus 3 bytes per pixel, so 32x32 gives 32 × (1 +
        // 96) = 3104 bytes. The buffer has one spare byte, so a stream that inflates longer fails
        // the size check or uncompress itself.
        std::string raw(size_t(c.height) * (1 + 3 * c.width) + 1, '\0');
        uLongf size = raw.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(z.data()),
                             z.size()),
                  Z_OK);
        EXPECT_EQ(size, size_t(c.height) * (1 + 3 * c.width));
        // The IEND type sits 8 bytes before the end, just ahead of its 4-byte CRC.
        EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    }
    // A game ID that is not a number, a picture name the demo data lacks and a path containing ..
    // each get 404.
    for (const char* missing : {"/static/games/abc/logo.png", "/static/games/103/other.png", "/static/avatar/../x.png"}) {
        auto res = Http().Get(missing);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << missing;
    }
}
