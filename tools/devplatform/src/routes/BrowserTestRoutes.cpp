// Test pages of the embedded browser (any host; the browser tests load them
// from 127.0.0.1, a platform host, and from "localhost", a foreign origin):
//   GET /browser-test/commands       links and a script that call "client://"
//                                    hosts: with and without the "/", with
//                                    encoded arguments, an unknown host; a
//                                    picture and a frame that load "client://"
//   GET /browser-test/cookies        sets cookies: plain, HttpOnly, expiring
//                                    (Max-Age) and one by script
//   GET /browser-test/popup          opens /browser-test/popup-target with
//                                    window.open when loaded
//   GET /browser-test/popup-target   the pop-up's page
//   GET /browser-test/slow?ms=N      answers after N ms (at most 30,000)
//   GET /browser-test/failing-frame?port=N
//                                    a page whose frame loads 127.0.0.1:N
//                                    (a port nobody listens on fails the frame)
#include "RouteContext.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::string Page(const std::string& title, const std::string& body, const std::string& script = std::string()) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title></head>\n<body style=\"font-family:sans-serif\">\n<h1>" + title + "</h1>\n" + body;
    if (!script.empty())
        html += "<script>\n" + script + "\n</script>\n";
    return html + "</body></html>\n";
}

}  // namespace

void registerBrowserTestRoutes(devplatform::RouteContext& routes) {
    routes.get("/browser-test/commands", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            Page("Client commands",
                 "<ul>\n"
                 "<li><a id=\"slash\" href=\"client://close-window/\">close-window/</a></li>\n"
                 "<li><a id=\"bare\" href=\"client://close-window\">close-window (no slash)</a></li>\n"
                 "<li><a id=\"args\" href=\"client://activation-success/name%20with%20space?game=%E4%B8%AD&amp;n=1\">"
                 "activation-success with arguments</a></li>\n"
                 "<li><a id=\"unknown\" href=\"client://no-such-command/\">unknown command</a></li>\n"
                 "</ul>\n"
                 // Requests that are no main-frame navigation call nothing.
                 "<img src=\"client://close-window/from-image\" alt=\"\" width=\"1\" height=\"1\">\n"
                 "<iframe src=\"client://close-window/from-frame\" width=\"1\" height=\"1\"></iframe>\n",
                 // go(id): what a click does, for tests that drive the page by script.
                 "function go(id) { document.getElementById(id).click(); }"),
            "text/html; charset=utf-8");
    });

    routes.get("/browser-test/cookies", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "tvr_plain=plain-value; Path=/");
        res.headers.emplace("Set-Cookie", "tvr_httponly=http-only-value; Path=/; HttpOnly");
        res.headers.emplace("Set-Cookie", "tvr_expiring=expiring-value; Path=/; Max-Age=3600");
        res.set_content(Page("Cookies", "<p id=\"state\">set</p>\n",
                             "document.cookie = 'tvr_script=script-value; path=/';"),
                        "text/html; charset=utf-8");
    });

    routes.get("/browser-test/popup", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("Pop-up opener", "<p>Opens a pop-up.</p>\n",
                             "window.addEventListener('load', function () {"
                             " window.open('/browser-test/popup-target', 'tvrpopup', 'width=400,height=300'); });"),
                        "text/html; charset=utf-8");
    });

    routes.get("/browser-test/popup-target", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("Pop-up target", "<p>The pop-up's page.</p>\n"), "text/html; charset=utf-8");
    });

    routes.get("/browser-test/slow", [](const httplib::Request& req, httplib::Response& res) {
        int ms = 5000;
        if (req.has_param("ms"))
            ms = std::clamp(std::atoi(req.get_param_value("ms").c_str()), 0, 30000);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        res.set_content(Page("Slow page", "<p>Late.</p>\n"), "text/html; charset=utf-8");
    });

    routes.get("/browser-test/failing-frame", [](const httplib::Request& req, httplib::Response& res) {
        const int port = req.has_param("port") ? std::atoi(req.get_param_value("port").c_str()) : 9;
        res.set_content(Page("Failing frame",
                             "<iframe id=\"frame\" src=\"http://127.0.0.1:" + std::to_string(port) +
                                 "/\" width=\"300\" height=\"100\"></iframe>\n"),
                        "text/html; charset=utf-8");
    });
}
