// Registration pages (RegistrationHost): the pages of the registration window,
// with links to every "client://" command the window answers and the two
// functions the licence window calls. The request log shows what a test did:
// the activation page's query, and "/user/licence?agree=1|0" for each call of
// licenceHandlerTrue() / licenceHandlerFalse().
//   GET /user/register.do          the registration page
//   GET /user/activation/check.do  the activation page (its query: user_name, user_pass, flag)
//   GET /user/init_setting.do      the personal set-up page
//   GET /user/licence?agree=1|0    records the licence answer (204)
#include "RouteContext.h"

#include <httplib.h>

#include <string>

namespace {

std::string Page(const std::string& title, const std::string& note) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>body{background:#1e2226;color:#ddd;font:13px sans-serif;margin:16px}"
           "a{display:block;color:#4aa3f0;margin:6px 0}</style>"
           "<script>"
           "function licenceHandlerTrue(){fetch('/user/licence?agree=1');}"
           "function licenceHandlerFalse(){fetch('/user/licence?agree=0');}"
           "</script></head><body><h3>" + title + "</h3><p>" + devplatform::EscapeHtml(note) + "</p>"
           "<a id=\"license\" href=\"client://register-license/\">服务协议</a>"
           "<a id=\"activated\" href=\"client://activation-success/newbie,s3cret,10002\">激活成功</a>"
           "<a id=\"save\" href=\"client://personalization-saveorskip/save\">保存</a>"
           "<a id=\"skip\" href=\"client://personalization-saveorskip/skip\">跳过</a>"
           "<a id=\"web\" href=\"client://open-browser/https://127.0.0.1/help\">帮助</a>"
           "<a id=\"file\" href=\"client://open-browser//etc/passwd\">文件</a>"
           "<a id=\"setup\" href=\"/user/init_setting.do\">设置</a>"
           "<a id=\"close\" href=\"client://close-window/\">返回登录</a>"
           "</body></html>";
}

}  // namespace

void registerRegistrationRoutes(devplatform::RouteContext& routes) {
    routes.get("/user/register.do", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("注册", "注册新的通行证"), "text/html; charset=utf-8");
    });
    routes.get("/user/activation/check.do", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Page("激活", "激活通行证 " + req.get_param_value("user_name")), "text/html; charset=utf-8");
    });
    routes.get("/user/init_setting.do", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("设置", "个性化设置"), "text/html; charset=utf-8");
    });
    routes.get("/user/licence", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}
