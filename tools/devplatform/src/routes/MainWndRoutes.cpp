// Scenarios of the main window's tests (control routes, never logged):
//   POST /__dev/mainwnd/purchased?count=N   the account owns N generated games
//       (ids 100001 to 100000+N, named "Game <id>", every 7th played), replacing
//       the owned list; count 0 (or none) restores the built-in three. N above
//       100000 (kMaxGeneratedGames), or a count that is no whole number, is
//       refused: 400 {"code":400,"msg":...}, the list unchanged.
//   POST /__dev/mainwnd/unpriced             a recommendation without a price:
//       game 2001 "未定价的游戏" priced "-1.00" joins the recommended games
//       (which are listed in the data set's order, so it comes last).
//   POST /__dev/mainwnd/ping?info=TEXT       every ping answers
//       {"code":403,"info":TEXT} ("login_repeat": the account signed in
//       elsewhere) until called again with an empty text.
// Each answers {"status":"ok"}.
#include "RouteContext.h"

#include <string>

using devplatform::ReplyJson;

namespace {

// The most games purchased?count=N makes (a count above it is refused), and the
// first of their ids, above every id of the data set and of the scenarios here.
constexpr long long kMaxGeneratedGames = 100000;
constexpr long long kFirstGeneratedId = 100001;
constexpr long long kLastGeneratedId = kFirstGeneratedId + kMaxGeneratedGames - 1;

Json::Value Ok()
{
    Json::Value out;
    out["status"] = "ok";
    return out;
}

Json::Value GeneratedGame(long long id)
{
    Json::Value game;
    game["gameID"] = static_cast<Json::Int64>(id);
    game["gameName"] = "Game " + std::to_string(id);
    game["uuid"] = "generated-" + std::to_string(id);
    game["exeLogo"] = "";
    game["gameLogo"] = "";
    game["exeName"] = "game.exe";
    game["gameTime"] = static_cast<Json::Int64>(id % 7 == 0 ? 600 : 0);
    game["vPre"] = false;
    game["gamePrice"] = "10.00";
    game["gameBasePrice"] = "10.00";
    return game;
}

// count as a whole number from 0 to kMaxGeneratedGames; false for any other text.
bool ParseCount(const std::string& text, long long& count)
{
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::stoll(text);
    return count <= kMaxGeneratedGames;
}

// The data set's games without those of a generated range.
Json::Value WithoutRange(const Json::Value& games, long long first, long long last)
{
    Json::Value out(Json::arrayValue);
    for (const Json::Value& game : games) {
        const long long id = game["gameID"].asLargestInt();
        if (id < first || id > last)
            out.append(game);
    }
    return out;
}

}  // namespace

void registerMainWndRoutes(devplatform::RouteContext& routes)
{
    routes.post("/__dev/mainwnd/purchased", [&routes](const httplib::Request& req, httplib::Response& res) {
        devplatform::DemoData& data = routes.data();
        long long count = 0;
        if (req.has_param("count") && !ParseCount(req.get_param_value("count"), count)) {
            Json::Value out;
            out["code"] = 400;
            out["msg"] = "count must be a whole number from 0 to " + std::to_string(kMaxGeneratedGames);
            ReplyJson(res, out, 400);
            return;
        }
        Json::Value games = WithoutRange(data.games(), kFirstGeneratedId, kLastGeneratedId);
        Json::Value owned(Json::arrayValue);
        if (count == 0) {
            for (long long id : {101, 102, 103})
                owned.append(static_cast<Json::Int64>(id));
        }
        for (long long id = kFirstGeneratedId; id < kFirstGeneratedId + count; ++id) {
            games.append(GeneratedGame(id));
            owned.append(static_cast<Json::Int64>(id));
        }
        data.set("games", games);
        data.set("owned", owned);
        ReplyJson(res, Ok());
    });

    routes.post("/__dev/mainwnd/unpriced", [&routes](const httplib::Request&, httplib::Response& res) {
        devplatform::DemoData& data = routes.data();
        Json::Value games = WithoutRange(data.games(), 2001, 2001);
        Json::Value game = GeneratedGame(2001);
        game["gameName"] = "未定价的游戏";
        game["gamePrice"] = "-1.00";
        game["gameBasePrice"] = "99.00";
        games.append(game);
        Json::Value recommended(Json::arrayValue);
        for (const Json::Value& id : data.get("recommended"))
            if (id.asLargestInt() != 2001)
                recommended.append(id);
        recommended.append(static_cast<Json::Int64>(2001));
        data.set("games", games);
        data.set("recommended", recommended);
        ReplyJson(res, Ok());
    });

    routes.post("/__dev/mainwnd/ping", [&routes](const httplib::Request& req, httplib::Response& res) {
        routes.data().set("ping_info", req.has_param("info") ? req.get_param_value("info") : std::string());
        ReplyJson(res, Ok());
    });
}
