// Pages of the store host (StoreHost) and the user centre (UserCenterHost) that
// the main frame's store browser shows (any host answers them):
//   GET /user/login.do?ssid=..[&r=..]  single sign-on: sets the cookie "sid" to
//                                      ssid and returns to r (an http(s)
//                                      address), else to the store page "/"
//                                      (a sign-on at start-up, before any page
//                                      was shown, lands on the store); without
//                                      ssid 400
//   GET /user/my.do                    the user's home page (shows whether "sid" is set)
//   GET /user/logout.do                clears "sid"
//   GET /user/orders.do, /user/cdkeys.do   orders and CD keys
//   GET /user/order/list.do, /user/game/cd_key_list.do, /user/order/log_list.do,
//       /user/order/coupon.do          the user-centre pages of the main menu
//                                      (orders, CD keys, transaction log, coupons)
//   GET /faq                           the help page (FaqPageAddress)
//   GET /game/show/id/<id>             a game page (buy, check-login, pc-detect
//                                      links; "购买" leads to this server's cart
//                                      over HTTPS, with its port)
//   GET /game/list/status/recommend    the recommendation list
//   GET /game/list/sort/view           the ranking (the browser menu's "排行")
//   GET /provider                      the providers (the browser menu's "厂商")
//   GET /game/provider/id/<id>         a provider's games
//   GET /cart[?add=<id>], /cart/show   the cart: the games put in it (cookie
//                                      "nets_cart_ids", URL-encoded ids), a
//                                      known game's id added; "完成购买" leads to
//                                      /cart/buy
//   GET /cart/buy                      signed in ("sid"): the cart's games join the
//                                      account's games, the cart is emptied and
//                                      the page calls client://new-purchase-games/
//                                      with their ids, and its link "在客户端中查看"
//                                      (id "done") opens the client's library
//                                      (client://redirect-channel/library);
//                                      signed out: a sign-in link
//   GET /store-test/commands           one link per "client://" command host of the frame
#include "RouteContext.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Html(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body style=\"font-family:sans-serif\">\n<h1>" + title + "</h1>\n" + body +
           "</body></html>\n";
}

void Page(httplib::Response& res, const std::string& title, const std::string& body) {
    res.set_content(Html(title, body), "text/html; charset=utf-8");
}

bool IsWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string CookieValue(const httplib::Request& req, const std::string& name) {
    const std::string cookies = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < cookies.size()) {
        while (pos < cookies.size() && cookies[pos] == ' ') ++pos;
        const size_t end = cookies.find(';', pos);
        const std::string pair = cookies.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return {};
}

// The cart's game ids from its cookie ("104%2C105"), in the order they were
// put in; anything that is not a known game's id is dropped.
constexpr size_t kCartCap = 20;
std::vector<long long> CartIds(const httplib::Request& req, devplatform::DemoData& data) {
    std::string value = CookieValue(req, "nets_cart_ids");
    for (size_t at; (at = value.find("%2C")) != std::string::npos || (at = value.find("%2c")) != std::string::npos;)
        value.replace(at, 3, ",");
    std::vector<long long> ids;
    size_t pos = 0;
    while (pos <= value.size() && ids.size() < kCartCap) {
        const size_t end = std::min(value.find(',', pos), value.size());
        const std::string piece = value.substr(pos, end - pos);
        if (!piece.empty() && piece.size() <= 18 && piece.find_first_not_of("0123456789") == std::string::npos) {
            const long long id = std::stoll(piece);
            if (!data.findGame(id).isNull() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        pos = end + 1;
    }
    return ids;
}

std::string Joined(const std::vector<long long>& ids, const char* separator) {
    std::string out;
    for (long long id : ids) out += (out.empty() ? "" : separator) + std::to_string(id);
    return out;
}

std::string GameItems(const std::vector<long long>& ids, devplatform::DemoData& data) {
    std::string items;
    for (long long id : ids)
        items += "<li class=\"game\" data-id=\"" + std::to_string(id) + "\">" +
                 devplatform::EscapeHtml(data.findGame(id)["gameName"].asString()) + "</li>\n";
    return "<ul>\n" + items + "</ul>\n";
}

}  // namespace

void registerStorePagesRoutes(devplatform::RouteContext& routes) {
    routes.get("/user/login.do", [](const httplib::Request& req, httplib::Response& res) {
        const std::string ssid = req.get_param_value("ssid");
        if (ssid.empty()) {
            res.status = 400;
            Page(res, "登录失败", "<p>缺少 ssid</p>\n");
            return;
        }
        res.set_header("Set-Cookie", "sid=" + ssid + "; Path=/; HttpOnly");
        const std::string back = req.get_param_value("r");
        res.set_redirect(IsWebAddress(back) ? back : std::string("/"));
    });
    routes.get("/user/my.do", [](const httplib::Request& req, httplib::Response& res) {
        const bool signedIn = !CookieValue(req, "sid").empty();
        Page(res, "用户中心",
             std::string("<p id=\"state\">") + (signedIn ? "signed-in" : "signed-out") + "</p>\n" +
                 "<ul><li><a href=\"/user/orders.do\">我的订单</a></li>\n"
                 "<li><a href=\"/user/cdkeys.do\">我的CD-Key</a></li>\n"
                 "<li><a href=\"client://change-avatar/\">更换头像</a></li>\n"
                 "<li><a href=\"client://logout/\">退出</a></li></ul>\n");
    });
    routes.get("/user/logout.do", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=; Path=/; Max-Age=0");
        Page(res, "已退出", "<p id=\"state\">signed-out</p>\n");
    });
    const std::string orders = "<ul><li>订单 1001</li></ul>\n";
    const std::string cdkeys =
        "<ul><li>ABCD-EFGH-1234 <a href=\"client://copy-to-clipboard/ABCD-EFGH-1234\">复制</a></li></ul>\n";
    // The user-centre pages: the store page's links and the main menu's addresses.
    const struct {
        const char* path;
        const char* title;
        std::string body;
    } userPages[] = {
        {"/user/orders.do", "我的订单", orders},
        {"/user/order/list.do", "我的订单", orders},
        {"/user/cdkeys.do", "我的CD-Key", cdkeys},
        {"/user/game/cd_key_list.do", "我的CD-Key", cdkeys},
        {"/user/order/log_list.do", "我的交易日志", "<ul><li>2026-01-01 订单 1001 支付 ¥30.00</li></ul>\n"},
        {"/user/order/coupon.do", "我的优惠券", "<ul><li>满 100 减 10（未使用）</li></ul>\n"},
        {"/faq", "常见问题", "<dl><dt>游戏下载很慢？</dt><dd>检查下载设置中的限速。</dd>\n"
                             "<dt>忘记密码？</dt><dd>在登录窗口点击“找回密码”。</dd></dl>\n"},
    };
    for (const auto& page : userPages) {
        routes.get(page.path, [title = std::string(page.title), body = page.body](const httplib::Request&,
                                                                                  httplib::Response& res) {
            Page(res, title, body);
        });
    }
    routes.get(R"(/game/show/id/(\d+))", [&routes](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        std::string name = "游戏 " + id;
        if (id.size() <= 18) {
            const Json::Value game = routes.data().findGame(std::stoll(id));
            if (game.isObject() && game.isMember("gameName")) name = game["gameName"].asString();
        }
        Page(res, devplatform::EscapeHtml(name),
             "<p id=\"game\">" + id + "</p>\n"
             "<a id=\"buy\" href=\"client://check-login/" + routes.info().httpsBase + "/cart?add=" + id +
                 "\">购买</a>\n"
             "<a id=\"detect\" href=\"client://pc-detect/" + id + "\">检测配置</a>\n");
    });
    // The demo games as links to their pages.
    const auto gameList = [&routes] {
        std::string items;
        for (const Json::Value& game : routes.data().games())
            items += "<li><a href=\"/game/show/id/" + devplatform::EscapeHtml(game["gameID"].asString()) + "\">" +
                     devplatform::EscapeHtml(game["gameName"].asString()) + "</a></li>\n";
        return "<ul>\n" + items + "</ul>\n";
    };
    routes.get("/game/list/status/recommend", [gameList](const httplib::Request&, httplib::Response& res) {
        Page(res, "推荐游戏", gameList());
    });
    routes.get("/game/list/sort/view", [gameList](const httplib::Request&, httplib::Response& res) {
        Page(res, "游戏排行", gameList());
    });
    routes.get("/provider", [](const httplib::Request&, httplib::Response& res) {
        Page(res, "厂商", "<ul><li><a href=\"/game/provider/id/1\">开发平台工作室</a></li></ul>\n");
    });
    routes.get(R"(/game/provider/id/(\d+))", [gameList](const httplib::Request& req, httplib::Response& res) {
        Page(res, "厂商 " + std::string(req.matches[1]), gameList());
    });
    for (const char* cart : {"/cart", "/cart/show"}) {
        routes.get(cart, [&routes](const httplib::Request& req, httplib::Response& res) {
            std::vector<long long> ids = CartIds(req, routes.data());
            const std::string add = req.get_param_value("add");
            if (!add.empty() && add.size() <= 18 && add.find_first_not_of("0123456789") == std::string::npos) {
                const long long id = std::stoll(add);
                if (!routes.data().findGame(id).isNull() && std::find(ids.begin(), ids.end(), id) == ids.end() &&
                    ids.size() < kCartCap)
                    ids.push_back(id);
            }
            res.headers.emplace("Set-Cookie", "nets_cart_ids=" + Joined(ids, "%2C") + "; Path=/");
            if (ids.empty()) {
                Page(res, "购物车", "<p id=\"empty\">购物车是空的。</p>\n");
                return;
            }
            Page(res, "购物车", GameItems(ids, routes.data()) + "<a id=\"buy\" href=\"/cart/buy\">完成购买</a>\n");
        });
    }
    routes.get("/cart/buy", [&routes](const httplib::Request& req, httplib::Response& res) {
        if (CookieValue(req, "sid").empty()) {
            Page(res, "购物车", "<p id=\"state\">signed-out</p>\n<a href=\"client://need-login/\">请先登录</a>\n");
            return;
        }
        const std::vector<long long> ids = CartIds(req, routes.data());
        if (ids.empty()) {
            Page(res, "购物车", "<p id=\"empty\">购物车是空的。</p>\n");
            return;
        }
        routes.data().addOwned(ids);
        res.headers.emplace("Set-Cookie", "nets_cart_ids=; Path=/; Max-Age=0");
        // The client is told which games were bought as soon as the page is
        // there (a hidden link the page follows itself); the visible link then
        // shows them in the client's game library.
        const std::string bought = "client://new-purchase-games/" + Joined(ids, "#");
        Page(res, "购买成功",
             "<p>以下游戏已加入“我的游戏”：</p>\n" + GameItems(ids, routes.data()) +
                 "<a id=\"bought\" href=\"" + bought + "\" hidden></a>\n"
                 "<a id=\"done\" href=\"client://redirect-channel/library\">在客户端中查看</a>\n"
                 "<script>document.getElementById('bought').click();</script>\n");
    });
    routes.get("/store-test/commands", [](const httplib::Request&, httplib::Response& res) {
        static const char* const links[][2] = {
            {"need-login", "client://need-login/"},
            {"logout", "client://logout/"},
            {"open-browser", "client://open-browser/https://127.0.0.1/elsewhere"},
            {"redirect-channel", "client://redirect-channel/library"},
            {"change-avatar", "client://change-avatar/"},
            {"add-local-game", "client://add-local-game/"},
            {"copy-to-clipboard", "client://copy-to-clipboard/CD-KEY-0001"},
            {"check-login", "client://check-login/https://127.0.0.1/user/my.do"},
            {"pc-detect", "client://pc-detect/1234"},
            {"new-purchase-games", "client://new-purchase-games/12#34#56"},
        };
        std::string items;
        for (const auto& link : links)
            items += std::string("<li><a id=\"") + link[0] + "\" href=\"" + link[1] + "\">" + link[0] + "</a></li>\n";
        Page(res, "Store commands",
             "<ul>\n" + items + "</ul>\n<script>function go(id) { document.getElementById(id).click(); }</script>\n");
    });
}
