// A chat message from the platform to a user, on request, so a notice reaches
// the signed-in client's tray.
//
//   POST /__dev/chat/send   body (optional) {"to":"demo","text":"...","title":"...","type":N,"link":"..."}
//       The message is a notice as the client's tray reads it:
//       "<type>##<title>##<text>##" (type 0 by default: a system notice), with
//       "0##<link>" after it when a link is given. {"raw":"..."} sends that body
//       as it is instead.
//       200 {"sent":true,"to":"demo@localhost"}
//       400 {"sent":false,"error":...}   the body is not JSON, or "to" is no account name
//       503 {"sent":false,"error":...}   no chat server configured, or it refused the sender
//
// The chat server and the platform's sender account come from "<data>/chat.json",
// written by whoever started the chat server (scripts/run-platform.sh):
//   {"host":"localhost","port":5222,"sender":"platform","password":"...","ca_file":"..."}
// ca_file defaults to the platform's own test CA. The file is read on each
// request, so the chat server may start after the platform.
#include "ChatSender.h"
#include "RouteContext.h"

#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

using devplatform::ReplyJson;

namespace {

// One message at a time: a user's messages arrive in the order they were asked for.
std::mutex g_sendLock;

bool IsAccountName(const std::string& name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

bool ReadAccount(const devplatform::ServerInfo& info, devplatform::ChatAccount& account, std::string& error) {
    const std::string path = info.dataDir + "/chat.json";
    std::ifstream in(path);
    if (!in) {
        error = "no chat server is configured (" + path + " is missing)";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json::Value value;
    if (!devplatform::ParseJson(text.str(), value) || !value.isObject()) {
        error = path + " is not a JSON object";
        return false;
    }
    account.host = value.get("host", "localhost").asString();
    account.port = value.get("port", 5222).asInt();
    account.name = value.get("sender", "").asString();
    account.password = value.get("password", "").asString();
    account.caFile = value.get("ca_file", info.caFile).asString();
    if (account.name.empty() || account.port <= 0 || account.port > 65535) {
        error = path + " lacks the sender or a valid port";
        return false;
    }
    return true;
}

}  // namespace

void registerChatPushRoutes(devplatform::RouteContext& routes) {
    routes.post("/__dev/chat/send", [&routes](const httplib::Request& req, httplib::Response& res) {
        Json::Value reply;
        reply["sent"] = false;
        Json::Value body(Json::objectValue);
        if (!req.body.empty() && (!devplatform::ParseJson(req.body, body) || !body.isObject())) {
            reply["error"] = "the body is not a JSON object";
            ReplyJson(res, reply, 400);
            return;
        }
        // Members of another kind than expected count as missing ("to" as no name).
        auto str = [&body](const char* key, const char* fallback) {
            const Json::Value& v = body.isMember(key) ? body[key] : Json::Value::nullSingleton();
            return v.isString() ? v.asString() : std::string(fallback);
        };
        const std::string to = body.isMember("to") ? str("to", "") : std::string("demo");
        std::string text = str("raw", "");
        if (text.empty()) {
            text = std::to_string(body.isMember("type") && body["type"].isInt() ? body["type"].asInt() : 0) + "##" + str("title", "开发平台") +
                   "##" + str("text", "Hello from the development platform") + "##";
            if (!str("link", "").empty())
                text += "0##" + str("link", "");
        }
        if (!IsAccountName(to)) {
            reply["error"] = "not an account name: " + to;
            ReplyJson(res, reply, 400);
            return;
        }
        devplatform::ChatAccount account;
        std::string error;
        bool sent = false;
        if (ReadAccount(routes.info(), account, error)) {
            std::lock_guard<std::mutex> g(g_sendLock);
            sent = devplatform::SendChatMessage(account, to, text, error);
        }
        if (!sent) {
            reply["error"] = error;
            ReplyJson(res, reply, 503);
            return;
        }
        reply["sent"] = true;
        reply["to"] = to + "@" + account.host;
        ReplyJson(res, reply);
    });
}
