// Store host (StoreHost): the store's root page and the machine-configuration table.
//   GET /               the store page (HTML): each game links to its page
//   GET /api/pcconfig   {"flag":0,"data":{"gc":{..},"directx":{..},"cpu":{..},"os":{..}}}
#include "RouteContext.h"

using devplatform::ReplyJson;

void registerStoreRoutes(devplatform::RouteContext& routes) {
    routes.get("/", [&routes](const httplib::Request&, httplib::Response& res) {
        std::string items;
        for (const Json::Value& game : routes.data().games()) {
            items += "<li><a href=\"/game/show/id/" + devplatform::EscapeHtml(game["gameID"].asString()) + "\">" +
                     devplatform::EscapeHtml(game["gameName"].asString()) + "</a> - " +
                     devplatform::EscapeHtml(game["gamePrice"].asString()) + "</li>\n";
        }
        res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tolvaren 商店</title></head>\n"
                        "<body><h1>Tolvaren 商店</h1>\n<ul>\n" + items + "</ul>\n</body></html>\n",
                        "text/html; charset=utf-8");
    });

    routes.get("/api/pcconfig", [&routes](const httplib::Request&, httplib::Response& res) {
        Json::Value out;
        out["flag"] = 0;
        out["data"] = routes.data().get("pcconfig");
        ReplyJson(res, out);
    });
}
