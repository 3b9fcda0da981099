// Registration pages (RegistrationHost): the pages of the registration window,
// with links to every "client://" command the window answers and the two
// functions the licence window calls. The request log shows what a test did:
// the activation page's query, and "/user/licence?agree=1|0" for each call of
// licenceHandlerTrue() / licenceHandlerFalse().
//   GET /user/register.do          the registration page: a form (user_name,
//                                  password, password2, email, agree) and the links
//   POST /user/register.do         the form's answer: the form again with
//                                  <p id="error">reason</p>, or <p id="done"> and a
//                                  link to the activation page. Names are taken
//                                  for the server's run (the demo account's always).
//   GET /user/activation/check.do  the activation page (its query: user_name, user_pass, flag)
//   GET /user/init_setting.do      the personal set-up page
//   GET /user/licence?agree=1|0    records the licence answer (204)
#include "RouteContext.h"

#include <httplib.h>

#include <cctype>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex g_lock;               // guards g_registered
std::set<std::string> g_registered;  // names registered through the form

std::string Form(const std::string& error, const std::string& name, const std::string& email) {
    std::string out = "<form id=\"register\" method=\"post\" action=\"/user/register.do\">";
    if (!error.empty())
        out += "<p id=\"error\" style=\"color:#f66\">" + devplatform::EscapeHtml(error) + "</p>";
    out += "<label>用户名 <input name=\"user_name\" value=\"" + devplatform::EscapeHtml(name) +
           "\"></label><br><label>密码 <input type=\"password\" name=\"password\"></label><br>"
           "<label>确认密码 <input type=\"password\" name=\"password2\"></label><br>"
           "<label>邮箱 <input name=\"email\" value=\"" + devplatform::EscapeHtml(email) +
           "\"></label><br><label><input type=\"checkbox\" name=\"agree\" value=\"1\">我已阅读并同意服务协议</label><br>"
           "<button id=\"submit\" type=\"submit\">立即注册</button></form>";
    return out;
}

bool PlainName(const std::string& name) {
    if (name.size() < 4 || name.size() > 16)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

bool PlainEmail(const std::string& email) {
    const size_t at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
           email.back() != '.' && email.find_first_of(" <>\"'") == std::string::npos;
}

// The reason the form is refused; empty when it is accepted (the name is then taken).
std::string Refusal(const httplib::Request& req, const std::string& demoName) {
    const std::string name = req.get_param_value("user_name");
    const std::string password = req.get_param_value("password");
    if (!PlainName(name))
        return "用户名须为 4 到 16 位字母、数字或下划线";
    if (password.size() < 6 || password.size() > 20)
        return "密码须为 6 到 20 位";
    if (password != req.get_param_value("password2"))
        return "两次输入的密码不一致";
    if (!PlainEmail(req.get_param_value("email")))
        return "邮箱格式不正确";
    if (req.get_param_value("agree") != "1")
        return "请先同意服务协议";
    std::lock_guard<std::mutex> hold(g_lock);
    if (name == demoName || !g_registered.insert(name).second)
        return "该用户名已被注册";
    return std::string();
}

std::string Page(const std::string& title, const std::string& note, const std::string& form = std::string()) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>body{background:#1e2226;color:#ddd;font:13px sans-serif;margin:16px}"
           "a{display:block;color:#4aa3f0;margin:6px 0}</style>"
           "<script>"
           "function licenceHandlerTrue(){fetch('/user/licence?agree=1');}"
           "function licenceHandlerFalse(){fetch('/user/licence?agree=0');}"
           "</script></head><body><h3>" + title + "</h3><p>" + devplatform::EscapeHtml(note) + "</p>" + form +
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
        res.set_content(Page("注册", "注册新的通行证", Form("", "", "")), "text/html; charset=utf-8");
    });
    routes.post("/user/register.do", [&routes](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("user_name");
        const std::string refusal = Refusal(req, routes.data().account()["name"].asString());
        if (!refusal.empty()) {
            res.set_content(Page("注册", "注册新的通行证", Form(refusal, name, req.get_param_value("email"))),
                            "text/html; charset=utf-8");
            return;
        }
        // The name is letters, digits and "_" only: safe in the address as it is.
        const std::string done = "<p id=\"done\">通行证 " + devplatform::EscapeHtml(name) +
                                 " 注册成功。</p><a id=\"activate\" href=\"/user/activation/check.do?user_name=" +
                                 name + "\">激活通行证</a>";
        res.set_content(Page("注册成功", "开发平台只有演示账号 demo / demo123 可以登录", done),
                        "text/html; charset=utf-8");
    });
    routes.get("/user/activation/check.do", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Page("激活", "激活通行证 " + req.get_param_value("user_name")), "text/html; charset=utf-8");
    });
    routes.get("/user/init_setting.do", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("设置", "个性化设置"), "text/html; charset=utf-8");
    });
    routes.get("/user/licence", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}
