/*
 * Checks the demo account's scenario flags before a login route serves a request, and writes the
 * prepared answer when one applies. A server_error flag naming the current stage comes first; the
 * captcha and activation flags apply only to the token stage, in that order. A true result means
 * the response is complete and the caller must stop.
 */
#include "LoginScenarios.h"

#include <strings.h>

namespace devplatform {
namespace {

// The names are the values the "server_error" flag accepts.
const char* StageName(LoginStage stage) {
    switch (stage) {
    case LoginStage::Token: return "token";
    case LoginStage::Verify: return "verify";
    case LoginStage::MyInfo: return "myinfo";
    }
    return "";
}

// The name and password of the token request are the demo account's.
bool RightCredentials(DemoData& data, const Json::Value& account, const httplib::Request& req) {
    const std::string username = req.get_param_value("username");
    const std::string password = req.get_param_value("password");
    const size_t at = username.find('@');
    // Without '@' the request names no account, so no activation answer is given.
    if (at == std::string::npos)
        return false;
    // Same checks as the token route: name, portal domain and MD5 hex ignoring case.
    return username.substr(0, at) == account["name"].asString() &&
           username.substr(at + 1) == data.get("portal_domain").asString() &&
           strcasecmp(password.c_str(), Md5Hex(account["password"].asString()).c_str()) == 0;
}

}  // namespace

bool AnswerLoginScenario(RouteContext& routes, LoginStage stage, const httplib::Request& req,
                         httplib::Response& res) {
    DemoData& data = routes.data();
    const Json::Value account = data.account();
    Json::Value out;
    // A missing flag reads as "" and so matches no stage.
    if (account["server_error"].asString() == StageName(stage)) {
        if (stage == LoginStage::Token) {
            out["status"] = 500;
            out["msg"] = "服务器繁忙，请稍后再试";
        } else {
            // Verify and MyInfo answer with code and info instead of status and msg.
            out["code"] = 500;
            out["info"] = "服务器内部错误";
        }
        ReplyJson(res, out);
        return true;
    }
    if (stage != LoginStage::Token)
        return false;
    if (account["captcha_required"].asBool()) {
        const std::string sid = req.get_param_value("sid");
        if (!req.has_param("sid") || !data.checkCaptcha(sid, req.get_param_value("validcode"))) {
            out["status"] = 10;
            out["msg"] = req.has_param("sid") ? "验证码错误" : "请输入验证码";
            ReplyJson(res, out);
            return true;
        }
    }
    // An account without "activated" counts as activated; wrong credentials fall through, so the
    // token route refuses them with status 0.
    if (account.isMember("activated") && !account["activated"].asBool() && RightCredentials(data, account, req)) {
        out["status"] = 8;
        out["msg"] = "账号未激活";
        ReplyJson(res, out);
        return true;
    }
    return false;
}

}  // namespace devplatform
