#pragma once
// Answers of the account and login services that a test asks for on demand, to
// reach the client's error paths: a captcha required (or answered wrongly), an
// account not activated, and a server error at one step of the login.
//
// They are switched on through the demo account's flags (POST /__dev/data/account,
// DevPlatformProcess::setData("account", ...)) and stay on until switched off:
//   "captcha_required": true   the token service wants a captcha: without one, or
//                              with a wrong one, {"status":10,"msg":..}
//   "activated": false         the right name and password get {"status":8,"msg":..}
//   "server_error": "token" | "verify" | "myinfo"
//                              that step answers with a server error object:
//                              token {"status":500,"msg":..}, verify and myinfo
//                              {"code":500,"info":..}
// A wrong password needs no flag: the token service refuses it ({"status":0}).
// A server error at the HTTP level is a fault ("status:500", FaultInjector.h).
//
// Thread safety: called from the servers' worker threads; DemoData locks.
#include "RouteContext.h"

#include <httplib.h>

namespace devplatform {

enum class LoginStage {
    Token,   // GET /sso/gettoken
    Verify,  // POST /api/push.do, record "login"
    MyInfo,  // GET /api/pull.do?cmd=get_my_info
};

// Answers the request when a flag asks for it (true); false lets the route serve
// it normally.
bool AnswerLoginScenario(RouteContext& routes, LoginStage stage, const httplib::Request& req,
                         httplib::Response& res);

}  // namespace devplatform
