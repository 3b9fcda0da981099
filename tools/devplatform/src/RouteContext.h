#pragma once
// What a route family sees of the development platform server.
//
// A route family is one source file, src/routes/<Name>Routes.cpp, defining
//     void registerNameRoutes(devplatform::RouteContext& routes);
// and one line DEVPLATFORM_ROUTE_FAMILY(Name) in src/routes/RouteFamilies.def.
// Its handlers are registered on the HTTP and the HTTPS server alike; they run on
// the servers' worker threads, several at once, so shared state goes through
// DemoData (which locks) or the family's own lock.
//
// Faults, the request log and the /__dev control routes are applied around every
// route by the server; a family only serves the platform's normal answers.
#include "DemoData.h"

#include <httplib.h>
#include <json/json.h>

#include <functional>
#include <string>

namespace devplatform {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Where the server listens and what it was started with.
struct ServerInfo {
    int httpPort = 0;
    int httpsPort = 0;
    std::string httpBase;   // "http://127.0.0.1:<port>"
    std::string httpsBase;  // "https://127.0.0.1:<port>"
    std::string caFile;     // PEM of the test CA that signed the server certificate
    std::string dataDir;    // the data folder (demo data, TLS material, served files)
};

// The info as GET /__dev/info and the --info-file show it to test support and
// scripts: http_port, https_port, http_url, https_url, ca_file, data_dir.
Json::Value ServerInfoJson(const ServerInfo& info);

class RouteContext {
public:
    virtual ~RouteContext() = default;

    // Patterns are cpp-httplib's regular expressions ("/cms/mygame/(\\w+)\\.json").
    virtual void get(const std::string& pattern, Handler handler) = 0;
    virtual void post(const std::string& pattern, Handler handler) = 0;
    virtual void put(const std::string& pattern, Handler handler) = 0;
    virtual void del(const std::string& pattern, Handler handler) = 0;

    virtual DemoData& data() = 0;
    virtual const ServerInfo& info() const = 0;
};

// Writes value as the response's JSON body (UTF-8, compact) with status 200
// unless status says otherwise.
void ReplyJson(httplib::Response& res, const Json::Value& value, int status = 200);
// Parses text as JSON; false (and a null value) when it is not JSON.
bool ParseJson(const std::string& text, Json::Value& out);
// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& bytes);
// A random text of 2 * bytes hexadecimal digits.
std::string RandomHex(size_t bytes);
// The text with the characters that would end an HTML text or attribute value
// ("<", ">", "&", '"') as entities: names and notes from requests and demo
// data go into the served pages only this way.
std::string EscapeHtml(const std::string& text);

}  // namespace devplatform
