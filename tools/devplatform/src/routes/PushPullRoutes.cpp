// Push and pull services (RegistrationHost).
//   POST /api/push.do   body "json=" + {"cmd":..,"data":{..}} (not URL-encoded)
//       login         {"code":200,"msg":"ok","data":{"sid":<user session>}} or {"code":500,"info":..}
//       device_info   {"code":200,"msg":"ok"}        (a valid "sid" in data)
//       platform_log  {"code":200,"msg":"ok"}
//       setup_log     {"code":200,"msg":"ok"} for a text "package_name" (the set-up programs)
//       check_device  {"code":200,"data":{"uuid":..,"need_key":""}} for a known "sn";
//                     {"code":200,"data":{"uuid":"","need_key":"1"}} for an unknown one;
//                     with "public_key": registers the sn, {"code":200,"data":{"uuid":..}}
//   GET /api/pull.do?cmd=get_my_info&sid=..   {"code":200,"data":{user fields}}
//   GET /api/pull.do?cmd=ping&sid=..          {"code":200,"info":"","data":{"honor":{..}}}
//       an unknown session: {"code":401,"info":"会话无效"}
//   GET /port/login_check.php                 {"status":"ok"}
#include "LoginScenarios.h"
#include "RouteContext.h"

using devplatform::ReplyJson;

namespace {

Json::Value Failure(int code, const std::string& info) {
    Json::Value out;
    out["code"] = code;
    out["info"] = info;
    return out;
}

}  // namespace

void registerPushPullRoutes(devplatform::RouteContext& routes) {
    // The handler keeps a reference to routes, so the RouteContext must outlive the server that
    // runs these handlers. Each call fetches the shared DemoData afresh.
    routes.post("/api/push.do", [&routes](const httplib::Request& req, httplib::Response& res) {
        devplatform::DemoData& data = routes.data();
        const std::string prefix = "json=";
        Json::Value record;
        // The body is matched raw and never URL-decoded. A body shorter than "json=", even an
        // empty one, compares unequal and gets the 400 reply, as does JSON that is not an object.
        if (req.body.compare(0, prefix.size(), prefix) != 0 ||
            !devplatform::ParseJson(req.body.substr(prefix.size()), record) || !record.isObject()) {
            ReplyJson(res, Failure(400, "记录格式错误"));
            return;
        }
        const std::string cmd = record["cmd"].asString();
        // Indexing a missing "data" yields null, so every command needs an object here. An unknown
        // cmd without data gets "记录缺少数据" rather than "未知命令".
        const Json::Value& fields = record["data"];
        if (!fields.isObject()) {
            ReplyJson(res, Failure(400, "记录缺少数据"));
            return;
        }
        Json::Value out;
        out["code"] = 200;
        out["msg"] = "ok";
        if (cmd == "login") {
            // A true return ends the handler here, before any token is checked.
            if (devplatform::AnswerLoginScenario(routes, devplatform::LoginStage::Verify, req, res))
                return;
            // Missing token fields read as empty strings; an empty sid from verifyTokens means the
            // triple was refused.
            const std::string sid = data.verifyTokens({fields["tkinf58217"].asString(), fields["tkrsig58217"].asString(),
                                                       fields["tkmsig58217"].asString()});
            if (sid.empty()) {
                ReplyJson(res, Failure(500, "登录凭证无效"));
                return;
            }
            out["data"]["sid"] = sid;
        } else if (cmd == "device_info") {
            // Only device_info checks the session; platform_log and setup_log need none.
            if (!data.sessionValid(fields["sid"].asString())) {
                ReplyJson(res, Failure(401, "会话无效"));
                return;
            }
        } else if (cmd == "platform_log") {
            // Accepted as it is; the test reads it back from the request log.
        } else if (cmd == "setup_log") {
            // A numeric package_name is refused even though asString could convert it.
            if (!fields["package_name"].isString()) {
                ReplyJson(res, Failure(400, "缺少安装包名"));
                return;
            }
        } else if (cmd == "check_device") {
            const std::string sn = fields["sn"].asString();
            if (sn.empty()) {
                ReplyJson(res, Failure(400, "缺少设备号"));
                return;
            }
            // A non-empty public_key registers the sn and replies without need_key. Without one it
            // is a lookup: an unknown sn gives uuid "" and need_key "1", a known sn gives its uuid
            // and need_key "".
            if (!fields["public_key"].asString().empty()) {
                out["data"]["uuid"] = data.deviceUuid(sn, true);
            } else {
                const std::string uuid = data.deviceUuid(sn, false);
                out["data"]["uuid"] = uuid;
                out["data"]["need_key"] = uuid.empty() ? "1" : "";
            }
        } else {
            ReplyJson(res, Failure(400, "未知命令"));
            return;
        }
        ReplyJson(res, out);
    });

    routes.get("/api/pull.do", [&routes](const httplib::Request& req, httplib::Response& res) {
        devplatform::DemoData& data = routes.data();
        const std::string cmd = req.get_param_value("cmd");
        // The session is checked before the command, so a bad sid with an unknown cmd answers 401,
        // not 400.
        if (!data.sessionValid(req.get_param_value("sid"))) {
            ReplyJson(res, Failure(401, "会话无效"));
            return;
        }
        Json::Value out;
        out["code"] = 200;
        if (cmd == "get_my_info") {
            if (devplatform::AnswerLoginScenario(routes, devplatform::LoginStage::MyInfo, req, res))
                return;
            // The account is copied into user, so removing password, name and session strips them
            // from the reply only, not from the stored account.
            Json::Value user = data.account();
            user.removeMember("password");
            user.removeMember("name");
            user.removeMember("session");
            out["data"] = user;
        } else if (cmd == "ping") {
            // A word on the session set by a test (MainWndRoutes.cpp), such as "login_repeat".
            const std::string forced = data.get("ping_info").asString();
            // While a test has set ping_info, every ping fails with 403 and that text as info; the
            // honor data is not sent.
            if (!forced.empty()) {
                ReplyJson(res, Failure(403, forced));
                return;
            }
            out["info"] = "";
            out["data"]["honor"] = data.get("honor");
        } else {
            ReplyJson(res, Failure(400, "未知命令"));
            return;
        }
        ReplyJson(res, out);
    });

    // No session or query is checked; the reply is always the same.
    routes.get("/port/login_check.php", [](const httplib::Request&, httplib::Response& res) {
        Json::Value out;
        out["status"] = "ok";
        ReplyJson(res, out);
    });
}
