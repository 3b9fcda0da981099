// Version check (StoreHost).
//   GET /api/chkversion?version=<client version>&checktype=autocheck|manualcheck
//       {"code":1,"msg":"","data":{"update_type":..,"version":..,"update_content":..,
//        "file":..,"filemd5":..,"filesize":..}}
//       without a version: {"code":0,"msg":..}
// The answer is the demo data's "version_check" member: a test picks the update
// type with POST /__dev/data/version_check {"data":{"update_type":"Force"}} or
// starts the server with --update-type, which also builds the offered package
// from a program folder (UpdatePackage.h: its address, size and MD5 go into the
// reply; once the client has it the reply says "NoUpdate").
#include "RouteContext.h"
#include "UpdatePackage.h"

using devplatform::ReplyJson;

void registerVersionCheckRoutes(devplatform::RouteContext& routes) {
    routes.get("/api/chkversion", [&routes](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("version").empty()) {
            Json::Value out;
            out["code"] = 0;
            out["msg"] = "缺少版本号";
            ReplyJson(res, out);
            return;
        }
        Json::Value reply = routes.data().get("version_check");
        if (reply.isObject() && reply.isMember("data") && reply["data"].isObject()) {
            Json::Value& type = reply["data"]["update_type"];
            if (type.isString() && type.asString() != "NoUpdate" &&
                !devplatform::UpdatePackage::Offered().StillOffered(type.asString()))
                type = "NoUpdate";
        }
        ReplyJson(res, reply);
    });
}
