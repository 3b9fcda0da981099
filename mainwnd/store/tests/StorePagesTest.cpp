// The development platform's store and user-centre pages as the store browser
// uses them: single sign-on with and without a return address, logout, the
// cart and buying, game pages and the page that calls every command host.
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
    const std::string page = Http().Get("/store-test/commands")->body;
    for (const char* host : CBrowserCallMgr::kHosts)
        EXPECT_NE(page.find(std::string("href=\"client://") + host + "/"), std::string::npos) << host;
}

std::string SetCookies(const httplib::Result& res) {
    std::string cookies;
    for (auto [it, end] = res->headers.equal_range("Set-Cookie"); it != end; ++it) cookies += it->second + "\n";
    return cookies;
}

bool Owns(httplib::Client& client, long long gameId) {
    auto res = client.Post("/cms/mygame/myGameDetail.json",
                           "{\"input\":{\"userID\":\"10001\",\"gameID\":" + std::to_string(gameId) + "}}",
                           "application/json");
    return res && res->body.find("\"status\":0") != std::string::npos;
}

// "购买" on a game's page puts that game in the cart; the cart lists what was
// put in it; "完成购买" adds those games to the user's games and tells the
// client their ids.
TEST_F(StorePages, TheCartHoldsWhatWasPutInAndBuyingAddsItToTheUsersGames) {
    auto client = Http();
    ASSERT_FALSE(Owns(client, 104)) << "the demo account does not own game 104 at the start";
    ASSERT_FALSE(Owns(client, 105));

    auto empty = client.Get("/cart/show");
    ASSERT_TRUE(empty);
    EXPECT_NE(empty->body.find("id=\"empty\""), std::string::npos) << empty->body;

    // The game page's "购买" leads to the cart with that game.
    const std::string page = client.Get("/game/show/id/104")->body;
    EXPECT_NE(page.find("/cart?add=104\""), std::string::npos) << page;
    auto one = client.Get("/cart?add=104");
    ASSERT_TRUE(one);
    // (the client library decodes header values: "%2C" arrives as ",")
    EXPECT_NE(SetCookies(one).find("nets_cart_ids=104;"), std::string::npos) << SetCookies(one);
    EXPECT_NE(one->body.find("雪原猎人"), std::string::npos) << one->body;
    EXPECT_EQ(one->body.find("<li>1</li>"), std::string::npos);

    // A second game joins the first; an unknown one and a repeat do not.
    auto two = client.Get("/cart?add=105", {{"Cookie", "sid=s1; nets_cart_ids=104"}});
    ASSERT_TRUE(two);
    EXPECT_NE(SetCookies(two).find("nets_cart_ids=104,105;"), std::string::npos) << SetCookies(two);
    EXPECT_NE(two->body.find("Clockwork Harbor"), std::string::npos);
    for (const char* add : {"/cart?add=104", "/cart?add=999", "/cart?add=x1", "/cart?add=99999999999999999999"}) {
        auto same = client.Get(add, {{"Cookie", "nets_cart_ids=104%2C105"}});
        ASSERT_TRUE(same) << add;
        EXPECT_NE(SetCookies(same).find("nets_cart_ids=104,105;"), std::string::npos) << add << SetCookies(same);
    }

    // Signed out, buying asks for the sign-in and buys nothing.
    auto out = client.Get("/cart/buy", {{"Cookie", "nets_cart_ids=104%2C105"}});
    ASSERT_TRUE(out);
    EXPECT_NE(out->body.find("client://need-login/"), std::string::npos);
    EXPECT_FALSE(Owns(client, 104));

    auto bought = client.Get("/cart/buy", {{"Cookie", "sid=s1; nets_cart_ids=104%2C105"}});
    ASSERT_TRUE(bought);
    EXPECT_NE(bought->body.find("href=\"client://new-purchase-games/104#105\""), std::string::npos) << bought->body;
    EXPECT_NE(bought->body.find("雪原猎人"), std::string::npos);
    EXPECT_NE(SetCookies(bought).find("nets_cart_ids=;"), std::string::npos) << "the cart is emptied";
    EXPECT_TRUE(Owns(client, 104));
    EXPECT_TRUE(Owns(client, 105));
    auto list = client.Post("/cms/mygame/myGameList.json", "{\"input\":{\"userID\":\"10001\",\"page\":1,\"size\":20}}",
                            "application/json");
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("\"gameID\":105"), std::string::npos) << list->body;
}

}  // namespace
