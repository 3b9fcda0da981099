// The demo games' seed files for this run (see DemoSeeder.h), for people and
// tests that want a game's seed without the client:
//
//   GET /__dev/seeds               {"games":[{"game_id":101,"seed":"<base>/__dev/seeds/101.torrent"},...]}
//                                  (empty when the platform seeds nothing: --demo-games none)
//   GET /__dev/seeds/<id>.torrent  the seed file (application/x-bittorrent), 404 for a game not seeded
//
// The platform's seed route for the client hands out the same files through
// DemoSeedFile().
#include "DemoSeeds.h"
#include "RouteContext.h"

using devplatform::ReplyJson;

void registerDemoSeedRoutes(devplatform::RouteContext& routes) {
    routes.get("/__dev/seeds", [&routes](const httplib::Request&, httplib::Response& res) {
        const auto& info = routes.info();
        const std::string base = info.httpBase;
        Json::Value reply;
        reply["games"] = Json::Value(Json::arrayValue);
        for (int64_t id : devplatform::DemoSeedGames(info)) {
            Json::Value game;
            game["game_id"] = static_cast<Json::Int64>(id);
            game["seed"] = base + "/__dev/seeds/" + std::to_string(id) + ".torrent";
            reply["games"].append(game);
        }
        ReplyJson(res, reply);
    });
    routes.get(R"(/__dev/seeds/(\d{1,18})\.torrent)", [&routes](const httplib::Request& req, httplib::Response& res) {
        std::string bytes;
        if (!devplatform::DemoSeedFile(routes.info(), std::stoll(req.matches[1].str()), bytes)) {
            Json::Value reply;
            reply["error"] = "that game is not seeded";
            ReplyJson(res, reply, 404);
            return;
        }
        res.set_content(bytes, "application/x-bittorrent");
    });
}
