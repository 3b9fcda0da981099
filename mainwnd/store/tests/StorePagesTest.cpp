// The development platform's store and user-centre pages as the store browser
// uses them: single sign-on with and without a return address, logout, the
// cart's cookie, game pages and the page that calls every command host.
#include "DevPlatformSuite.h"
#include "store/CBrowserCallMgr.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

class StorePages : public devplatform::DevPlatformSuite {};

TEST_F(StorePages, SignOnSetsTheSessionCookieAndReturns) {
    auto back = Http().Get("/user/login.do?ssid=abc&r=https%3A%2F%2F127.0.0.1%2Fgame%2Fshow%2Fid%2F101");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 302);
    EXPECT_EQ(back->get_header_value("Location"), "https://127.0.0.1/game/show/id/101");
    EXPECT_NE(back->get_header_value("Set-Cookie").find("sid=abc"), std::string::npos);

    auto home = Http().Get("/user/login.do?ssid=abc");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->get_header_value("Location"), "/");
    // A return address that is no web address goes to the store too.
    auto script = Http().Get("/user/login.do?ssid=abc&r=javascript%3Aalert(1)");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->get_header_value("Location"), "/");
    auto none = Http().Get("/user/login.do");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 400);

    auto my = Http().Get("/user/my.do", {{"Cookie", "sid=abc"}});
    ASSERT_TRUE(my);
    EXPECT_NE(my->body.find("signed-in"), std::string::npos);
    auto out = Http().Get("/user/logout.do");
    ASSERT_TRUE(out);
    EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
}

TEST_F(StorePages, StorePagesAndTheCommandPage) {
    for (const char* path : {"/game/show/id/101", "/game/show/id/99999999999999999999", "/game/list/status/recommend",
                             "/game/provider/id/7", "/cart", "/user/orders.do", "/user/cdkeys.do",
                             // the browser menu's pages: "排行", "厂商", "购物车"
                             "/game/list/sort/view", "/provider", "/cart/show"}) {
        auto res = Http().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
    }
    EXPECT_NE(Http().Get("/game/show/id/101")->body.find("星海远征"), std::string::npos);
    // The store page and the lists lead to the games' pages (and so to "购买").
    for (const char* path : {"/", "/game/list/sort/view", "/game/provider/id/1"})
        EXPECT_NE(Http().Get(path)->body.find("href=\"/game/show/id/101\""), std::string::npos) << path;
    auto cart = Http().Get("/cart");
    std::string cookies;
    for (auto [it, end] = cart->headers.equal_range("Set-Cookie"); it != end; ++it) cookies += it->second + "\n";
    // (the client library decodes header values: "%2C" arrives as ",")
    EXPECT_NE(cookies.find("nets_cart_ids=1,2,3"), std::string::npos) << cookies;
    const std::string page = Http().Get("/store-test/commands")->body;
    for (const char* host : CBrowserCallMgr::kHosts)
        EXPECT_NE(page.find(std::string("href=\"client://") + host + "/"), std::string::npos) << host;
}

}  // namespace
