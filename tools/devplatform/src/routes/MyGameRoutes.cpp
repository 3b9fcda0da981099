// My-games interface (InterfaceHost): POST of {"input":{...}} to
//   /cms/mygame/myGameList.json      input userID, page, size
//       {"status":0,"message":"ok","data":{"count":N,"page":P,"mygameList":[games]}}
//   /cms/mygame/myGameDetail.json    input userID and gameList [{"gameID":..}] or gameID
//       {"status":0,"data":{"mygameList":[games]}}; a game not bought: {"status":2008,"message":..}
//   /cms/mygame/myGameHisList.json   input userID, page, size, searchDays
//       {"status":0,"data":{"count":N,"page":P,"mygameHisList":[games played]}}
//   /cms/mygame/recommendList.json   input page, size
//       {"status":0,"data":{"recommendGameList":[games]}}: the recommended
//       games the account does not own
//   /cms/mygame/gameTime.json        input userID, gameID, gameTime, gameTimeSum
//       {"status":0,"message":"已记录"}
//   /cms/mygame/gameConfig.json      input gameID
//       {"status":0,"data":{"gameConfig":{pcTj...,pcBz...}}}; a known game
//       without requirements: an empty "gameConfig"; an unknown game: status 1
// A body that is not JSON with an "input" object: {"status":400,"message":..};
// another user id than the demo account's: {"status":1,"message":..}.
#include "RouteContext.h"

#include <algorithm>
#include <set>

using devplatform::ReplyJson;

namespace {

Json::Value Status(int status, const std::string& message) {
    Json::Value out;
    out["status"] = status;
    out["message"] = message;
    return out;
}

std::set<long long> Ids(const Json::Value& list) {
    std::set<long long> ids;
    for (const Json::Value& id : list)
        if (id.isIntegral())
            ids.insert(id.asLargestInt());
    return ids;
}

// The games whose ids are in ids, in the data set's order.
Json::Value GamesIn(const Json::Value& games, const std::set<long long>& ids) {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& game : games)
        if (ids.count(game["gameID"].asLargestInt()))
            out.append(game);
    return out;
}

// One page (1-based) of a list; a page below 1 counts as 1, a size below 1 as 10.
Json::Value Page(const Json::Value& list, int page, int size) {
    page = std::max(page, 1);
    size = size < 1 ? 10 : size;
    Json::Value out(Json::arrayValue);
    const long long first = static_cast<long long>(page - 1) * size;
    for (long long i = first; i < first + size && i < static_cast<long long>(list.size()); ++i)
        out.append(list[static_cast<Json::ArrayIndex>(i)]);
    return out;
}

}  // namespace

void registerMyGameRoutes(devplatform::RouteContext& routes) {
    routes.post(R"(/cms/mygame/(\w+)\.json)", [&routes](const httplib::Request& req, httplib::Response& res) {
        devplatform::DemoData& data = routes.data();
        const std::string action = req.matches[1];
        Json::Value body;
        if (!devplatform::ParseJson(req.body, body) || !body.isObject() || !body["input"].isObject()) {
            ReplyJson(res, Status(400, "请求格式错误"));
            return;
        }
        const Json::Value& input = body["input"];
        const Json::Value games = data.games();
        const std::set<long long> owned = Ids(data.get("owned"));

        const bool needsUser = action != "recommendList" && action != "gameConfig";
        if (needsUser && input["userID"].asString() != data.account()["user_id"].asString() &&
            !(input["userID"].isIntegral() &&
              std::to_string(input["userID"].asLargestInt()) == data.account()["user_id"].asString())) {
            ReplyJson(res, Status(1, "用户不存在"));
            return;
        }

        Json::Value out = Status(0, "ok");
        if (action == "myGameList" || action == "myGameHisList") {
            Json::Value list = GamesIn(games, owned);
            if (action == "myGameHisList") {
                Json::Value played(Json::arrayValue);
                for (const Json::Value& game : list)
                    if (game["gameTime"].asLargestInt() > 0)
                        played.append(game);
                list = played;
            }
            out["data"]["count"] = list.size();
            out["data"]["page"] = std::max(input["page"].asInt(), 1);
            out["data"][action == "myGameList" ? "mygameList" : "mygameHisList"] =
                Page(list, input["page"].asInt(), input["size"].asInt());
        } else if (action == "myGameDetail") {
            std::set<long long> wanted;
            if (input["gameList"].isArray()) {
                for (const Json::Value& item : input["gameList"])
                    wanted.insert(item["gameID"].asLargestInt());
            } else {
                wanted.insert(input["gameID"].asLargestInt());
            }
            for (long long id : wanted) {
                if (!owned.count(id)) {
                    ReplyJson(res, Status(2008, "您尚未购买该游戏"));
                    return;
                }
            }
            out["data"]["mygameList"] = GamesIn(games, wanted);
        } else if (action == "recommendList") {
            // A game the account owns is no recommendation to it.
            std::set<long long> recommended = Ids(data.get("recommended"));
            for (long long id : owned) recommended.erase(id);
            out["data"]["recommendGameList"] =
                Page(GamesIn(games, recommended), input["page"].asInt(), input["size"].asInt());
        } else if (action == "gameTime") {
            const long long gameId = input["gameID"].asLargestInt();
            if (!owned.count(gameId)) {
                ReplyJson(res, Status(2008, "您尚未购买该游戏"));
                return;
            }
            data.addPlayTime(gameId, std::max<long long>(input["gameTime"].asLargestInt(), 0));
            out["message"] = "已记录";
        } else if (action == "gameConfig") {
            const long long gameId = input["gameID"].asLargestInt();
            const Json::Value config = data.get("game_config")[std::to_string(gameId)];
            if (config.isObject()) {
                out["data"]["gameConfig"] = config;
            } else if (!data.findGame(gameId).isNull()) {
                // A game that asks for nothing: its requirements are all empty.
                out["data"]["gameConfig"] = Json::Value(Json::objectValue);
            } else {
                ReplyJson(res, Status(1, "没有该游戏的配置"));
                return;
            }
        } else {
            ReplyJson(res, Status(404, "没有该接口"), 404);
            return;
        }
        ReplyJson(res, out);
    });
}
