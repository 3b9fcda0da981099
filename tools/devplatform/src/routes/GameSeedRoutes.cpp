// Seed files of purchased games (user-centre host):
//
//   GET /user/game/download.do?game_id=<id>&sid=<session>
//       the game's seed file <data>/seeds/<id>.torrent (DemoSeedFile: the demo
//       seeder's games, or files tests put there) as application/x-bittorrent;
//       401 for a session that is not valid (a signed-in user's, or the demo
//       account's own), 404 for an id that is not a positive decimal number or
//       a game without a seed file.
//
// Served on HTTP and HTTPS alike; the client asks over HTTPS only.
#include "DemoSeeds.h"
#include "RouteContext.h"

namespace {

bool PositiveId(const std::string& text)
{
    if (text.empty() || text.size() > 18 || text[0] == '0')
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

void registerGameSeedRoutes(devplatform::RouteContext& routes)
{
    routes.get("/user/game/download.do", [&routes](const httplib::Request& req, httplib::Response& res) {
        if (!routes.data().sessionValid(req.get_param_value("sid"))) {
            res.status = 401;
            res.set_content("session not valid", "text/plain");
            return;
        }
        const std::string id = req.get_param_value("game_id");
        std::string bytes;
        if (!PositiveId(id) || !devplatform::DemoSeedFile(routes.info(), std::stoll(id), bytes)) {
            res.status = 404;
            res.set_content("no seed", "text/plain");
            return;
        }
        res.set_content(bytes, "application/x-bittorrent");
    });
}
