// Account service (AccountHost, HTTPS): login tokens, captcha sessions and the
// captcha address.
//   GET /sso/gettoken?v=2&username=<name>@<portal domain>&password=<md5 hex>[&sid=..&validcode=..]
//       {"status":1,"msg":"ok","data":{"tkinf58217":..,"tkrsig58217":..,"tkmsig58217":..}}
//       or {"status":0,"msg":<reason>}
//   GET /getsessionid     {"status":1,"msg":"ok","data":{"sid":<captcha session>}}
//   GET /captcha?sid=..&refresh=1   {"url":<captcha picture address>} or {"url":"","msg":..}
#include "LoginScenarios.h"
#include "RouteContext.h"

#include <strings.h>

using devplatform::ReplyJson;

// Registers three GET handlers that share the context's DemoData: gettoken checks a "name@domain"
// login against the demo account and returns three tokens, getsessionid opens a captcha session,
// and captcha gives the picture address for a known session. A client calls getsessionid first,
// then captcha with that sid, then gettoken with sid and validcode. The handlers capture routes by
// reference, so the context must outlive the server.
void registerAccountRoutes(devplatform::RouteContext& routes) {
    routes.get("/sso/gettoken", [&routes](const httplib::Request& req, httplib::Response& res) {
        // Flagged scenarios answer first; when one does, none of the normal checks below run.
        if (devplatform::AnswerLoginScenario(routes, devplatform::LoginStage::Token, req, res))
            return;
        devplatform::DemoData& data = routes.data();
        // One copy of the account, so every check below sees the same values.
        const Json::Value account = data.account();
        const std::string username = req.get_param_value("username");
        const std::string password = req.get_param_value("password");
        Json::Value out;
        out["status"] = 0;
        const size_t at = username.find('@');
        if (username.empty() || password.empty() || at == std::string::npos) {
            out["msg"] = "缺少用户名或密码";
            ReplyJson(res, out);
            return;
        }
        // The captcha is checked only when a sid is sent; without one it is skipped unless the
        // captcha_required flag already refused the request.
        if (req.has_param("sid")) {
            const std::string sid = req.get_param_value("sid");
            if (!data.checkCaptcha(sid, req.get_param_value("validcode"))) {
                out["msg"] = "验证码错误";
                ReplyJson(res, out);
                return;
            }
        }
        const std::string user = username.substr(0, at);
        const std::string domain = username.substr(at + 1);
        // The client sends the MD5 hex of the password, so the stored plain password is hashed
        // here; the comparison ignores case, so upper- and lower-case hex both pass.
        const std::string expected = devplatform::Md5Hex(account["password"].asString());
        if (user != account["name"].asString() || domain != data.get("portal_domain").asString() ||
            strcasecmp(password.c_str(), expected.c_str()) != 0) {
            out["msg"] = "用户名或密码错误";
            ReplyJson(res, out);
            return;
        }
        // Tokens are issued only after every check has passed.
        const devplatform::LoginTokens tokens = data.issueTokens();
        out["status"] = 1;
        out["msg"] = "ok";
        out["data"]["tkinf58217"] = tokens.tkinf;
        out["data"]["tkrsig58217"] = tokens.tkrsig;
        out["data"]["tkmsig58217"] = tokens.tkmsig;
        ReplyJson(res, out);
    });

    routes.get("/getsessionid", [&routes](const httplib::Request&, httplib::Response& res) {
        Json::Value out;
        out["status"] = 1;
        out["msg"] = "ok";
        out["data"]["sid"] = routes.data().newCaptchaSession();
        ReplyJson(res, out);
    });

    routes.get("/captcha", [&routes](const httplib::Request& req, httplib::Response& res) {
        const std::string sid = req.get_param_value("sid");
        Json::Value out;
        // An unknown or empty sid gets an empty url and no status field, unlike the other two
        // routes.
        if (!routes.data().captchaSessionKnown(sid)) {
            out["url"] = "";
            out["msg"] = "会话无效";
        } else {
            // The sid is appended to the HTTPS base as it came in.
            out["url"] = routes.info().httpsBase + "/captcha/image?sid=" + sid;
        }
        ReplyJson(res, out);
    });
}
