#include "DevPlatformServer.h"

#include "TestCertificates.h"
#include "UpdatePackage.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

// Every route family, declared from the one list.
#define DEVPLATFORM_ROUTE_FAMILY(Name) void register##Name##Routes(devplatform::RouteContext& routes);
#include "routes/RouteFamilies.def"
#undef DEVPLATFORM_ROUTE_FAMILY

namespace devplatform {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Each server gets its own pool of this many workers, through new_task_queue in prepare.
constexpr size_t kWorkerThreads = 64;
// 256 << 20 bytes, so 256 MiB is the largest request body either server accepts.
constexpr size_t kMaxRequestBody = 256u << 20;

// Control routes are left out of the request log, so that reading the log does
// not change it; echo and bytes stand for client requests and are kept.
bool Recorded(const std::string& path) {
    // rfind at position 0 is a prefix test: "/__dev/requests" is left out, while "/api/x" and
    // "/__dev/echo" are kept.
    return path.rfind("/__dev/", 0) != 0 || path == "/__dev/echo" || path == "/__dev/bytes" ||
           path == "/__dev/redirect";
}

}  // namespace

constexpr int kListenBacklog = 512;

// This runs after binding: listen is called again on the already listening socket, this time with
// the larger backlog.
void LoopbackHttpServer::widenBacklog() { ::listen(svr_sock_, kListenBacklog); }

void LoopbackHttpsServer::widenBacklog() { ::listen(svr_sock_, kListenBacklog); }

DevPlatformServer::DevPlatformServer() = default;

DevPlatformServer::~DevPlatformServer() { stop(); }

// m_https exists only once start has created it, so routes can be registered only after that point
// in start. The same handler object goes to both servers.
void DevPlatformServer::get(const std::string& pattern, Handler handler) {
    m_http.Get(pattern, handler);
    m_https->Get(pattern, handler);
}

void DevPlatformServer::post(const std::string& pattern, Handler handler) {
    m_http.Post(pattern, handler);
    m_https->Post(pattern, handler);
}

void DevPlatformServer::put(const std::string& pattern, Handler handler) {
    m_http.Put(pattern, handler);
    m_https->Put(pattern, handler);
}

void DevPlatformServer::del(const std::string& pattern, Handler handler) {
    m_http.Delete(pattern, handler);
    m_https->Delete(pattern, handler);
}

void DevPlatformServer::prepare(httplib::Server& server, bool https) {
    // The library calls this factory to make its task queue, so each server gets its own pool of
    // kWorkerThreads.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(kMaxRequestBody);
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);  // headers and body go out at once, not after a delayed ACK
    // The read limit also bounds the TLS handshake: on a busy machine (a
    // sanitizer-built client beside a full build) a handshake can take longer
    // than the library's default 5 s, and the client would see its connection
    // dropped as if the platform had failed.
    server.set_read_timeout(60, 0);
    // A request is logged once: when a fault answers it, before its body is read
    // (the header "X-Dev-Fault" marks it); otherwise after its route ran, with
    // the body.
    server.set_pre_routing_handler([this, https](const httplib::Request& req, httplib::Response& res) {
        // take uses up the fault even when apply returns false, as for a delay or "redirect:0".
        // The route then runs, and the post-routing handler logs the request.
        const Fault fault = m_faults.take(req);
        if (!m_faults.apply(fault, req, res, m_info))
            return httplib::Server::HandlerResponse::Unhandled;
        // This response header tells the post-routing handler not to log the request a second
        // time.
        res.set_header("X-Dev-Fault", "1");
        if (Recorded(req.path))
            m_requests.record(req, https);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([this, https](const httplib::Request& req, httplib::Response& res) {
        if (!res.has_header("X-Dev-Fault") && Recorded(req.path))
            m_requests.record(req, https);
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // Only a reply with no body and no content provider gets the JSON error, so a fault's
        // status reply keeps its own body. An unmatched path gives {"code":404,"msg":"no such
        // route"}.
        if (!res.body.empty() || res.content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        Json::Value body;
        body["code"] = res.status;
        body["msg"] = res.status == 404 ? "no such route" : "error";
        ReplyJson(res, body, res.status);
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            // Rethrowing recovers the message of a std::exception; any other exception is reported
            // as "unknown".
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        Json::Value body;
        body["code"] = 500;
        body["msg"] = "internal error: " + what;
        ReplyJson(res, body, 500);
    });
    if (m_options.verbose) {
        server.set_logger([https](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "devplatform: %s %s %s -> %d\n", https ? "HTTPS" : "HTTP", req.method.c_str(),
                         req.path.c_str(), res.status);
        });
    }
}

bool DevPlatformServer::start(const ServerOptions& options, std::string& error) {
    m_options = options;
    if (m_options.dataDir.empty())
        m_options.dataDir = "devplatform-data";
    std::error_code ec;
    std::filesystem::create_directories(m_options.dataDir, ec);
    // m_info.dataDir holds the absolute form of the data folder, and the seed, TLS and update
    // paths are built from it.
    m_info.dataDir = std::filesystem::absolute(m_options.dataDir, ec).string();
    if (!m_data.load(m_info.dataDir, error))
        return false;

    TlsFiles tls;
    // The TLS files go to <dataDir>/tls unless tlsDir names another folder.
    if (!TestCertificates::ensure(m_options.tlsDir.empty() ? m_info.dataDir + "/tls" : m_options.tlsDir, tls, error))
        return false;
    m_info.caFile = std::filesystem::absolute(tls.caFile, ec).string();
    m_https = std::make_unique<LoopbackHttpsServer>(tls.certFile.c_str(), tls.keyFile.c_str());
    if (!m_https->is_valid()) {
        error = "the HTTPS server cannot use " + tls.certFile;
        return false;
    }

    // Both servers must be prepared and the routes registered before binding. Registration writes
    // to m_https, which exists only from the lines above.
    prepare(m_http, false);
    prepare(*m_https, true);
    registerControlRoutes();
#define DEVPLATFORM_ROUTE_FAMILY(Name) register##Name##Routes(*this);
#include "routes/RouteFamilies.def"
#undef DEVPLATFORM_ROUTE_FAMILY

    // Port 0 asks for a free port and returns the one chosen. A given port returns itself on
    // success and -1 otherwise, so a value of zero or less in m_info means failure.
    auto bind = [&](httplib::Server& server, int port) -> int {
        if (port == 0)
            return server.bind_to_any_port(kLoopback);
        return server.bind_to_port(kLoopback, port) ? port : -1;
    };
    m_info.httpPort = bind(m_http, m_options.httpPort);
    m_info.httpsPort = bind(*m_https, m_options.httpsPort);
    if (m_info.httpPort <= 0 || m_info.httpsPort <= 0) {
        error = "cannot listen on 127.0.0.1 (HTTP port " + std::to_string(m_options.httpPort) + ", HTTPS port " +
                std::to_string(m_options.httpsPort) + ")";
        return false;
    }
    // The bound sockets already listen with the library's small backlog; these calls raise it
    // before any accept loop runs.
    m_http.widenBacklog();
    m_https->widenBacklog();
    // The base URLs use the bound ports, so when port 0 was asked for they name the port actually
    // chosen.
    m_info.httpBase = std::string("http://") + kLoopback + ":" + std::to_string(m_info.httpPort);
    m_info.httpsBase = std::string("https://") + kLoopback + ":" + std::to_string(m_info.httpsPort);
    m_data.setBaseUrls(m_info.httpBase, m_info.httpsBase);
    // An updateType from the options overrides the one in the demo data's version_check.
    // "NoUpdate" is written there too, but no package is built for it.
    if (!m_options.updateType.empty()) {
        Json::Value patch;
        patch["data"]["update_type"] = m_options.updateType;
        m_data.merge("version_check", patch);
    }
    if (!m_options.updateType.empty() && m_options.updateType != "NoUpdate")
        offerUpdatePackage();

    // Both sockets listen from here on; connections wait in the backlog until the
    // accept loops run.
    m_httpThread = std::thread([this] { m_http.listen_after_bind(); });
    m_httpsThread = std::thread([this] { m_https->listen_after_bind(); });
    return true;
}

void DevPlatformServer::offerUpdatePackage() {
    std::string folder = m_options.updateFrom;
    // Without updateFrom, the package is built from the folder of the running program, found
    // through the /proc/self/exe link.
    if (folder.empty()) {
        std::error_code ec;
        folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    }
    std::string why;
    UpdatePackage& package = UpdatePackage::Offered();
    // A program folder with debug information takes many seconds to pack: the
    // log says what goes on (scripts/run-platform.sh shows these lines).
    const std::string packagePath =
        (std::filesystem::path(m_info.dataDir) / "update" / UpdatePackage::kFileName).string();
    std::cerr << "devplatform: update package: packing the program folder " << folder << " into " << packagePath
              << "\n";
    const auto packStart = std::chrono::steady_clock::now();
    if (!package.Build(folder, m_info.dataDir, why)) {
        // The reply keeps no MD5: the client refuses it, as it must.
        std::cerr << "devplatform: update package: none, " << why << " (the offer has no MD5: a client refuses it)\n";
        return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - packStart).count();
    char made[160];
    // The size is shown in MiB: 52428800 bytes gives "50.0 MiB".
    std::snprintf(made, sizeof made, "%.1f MiB in %.1f s", static_cast<double>(package.size()) / (1 << 20),
                  seconds);
    std::cerr << "devplatform: update package: made " << packagePath << ", " << made << "\n";
    Json::Value patch;
    // The offered URL uses the HTTPS base. The size goes into the reply as a string of decimal
    // digits, not as a JSON number.
    patch["data"]["file"] = m_info.httpsBase + "/download/update/" + UpdatePackage::kFileName;
    patch["data"]["filemd5"] = package.md5();
    patch["data"]["filesize"] = std::to_string(package.size());
    m_data.merge("version_check", patch);
}

void DevPlatformServer::stop() {
    // The stop flag is set first so that delays and stalls sleeping inside handlers return, and
    // stopping the servers does not wait for them.
    FaultInjector::setStopping();
    m_http.stop();
    // m_https is null when start failed before creating it. The destructor calls stop even after
    // an explicit stop, and the joinable checks keep that second call from joining again.
    if (m_https)
        m_https->stop();
    if (m_httpThread.joinable())
        m_httpThread.join();
    if (m_httpsThread.joinable())
        m_httpsThread.join();
}

void DevPlatformServer::registerControlRoutes() {
    // Echo: what the server received, as JSON (multipart parts included).
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        Json::Value out = RequestLog::describe(req);
        // A multipart body is left out of "body"; its parts appear under "form" instead, keyed by
        // field name.
        out["body"] = req.is_multipart_form_data() ? std::string() : req.body;
        Json::Value form(Json::objectValue);
        for (const auto& file : req.files) {
            Json::Value part;
            part["content"] = file.second.content;
            part["filename"] = file.second.filename;
            part["content_type"] = file.second.content_type;
            form[file.first] = part;
        }
        out["form"] = form;
        ReplyJson(res, out);
    };
    get("/__dev/echo", echo);
    post("/__dev/echo", echo);
    put("/__dev/echo", echo);
    del("/__dev/echo", echo);

    // size bytes of a repeating pattern; rate (bytes per second) slows it down.
    get("/__dev/bytes", [](const httplib::Request& req, httplib::Response& res) {
        // A missing or negative size gives an empty reply.
        const size_t size = static_cast<size_t>(std::max(0ll, std::atoll(req.get_param_value("size").c_str())));
        const long long rate = std::atoll(req.get_param_value("rate").c_str());
        res.set_content_provider(size, "application/octet-stream",
                                 [size, rate](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Each call sends at most 16 KiB. With a rate it sends at
                                     // most a tenth of the rate per 100 ms sleep, and at least one
                                     // byte: rate=1000 gives 100 bytes per call, about 1000 bytes
                                     // per second.
                                     size_t chunk = std::min<size_t>(length, 16 * 1024);
                                     if (rate > 0)
                                         chunk = std::min<size_t>(chunk, std::max<long long>(rate / 10, 1));
                                     // size - offset keeps the last chunk within the declared
                                     // length.
                                     chunk = std::min(chunk, size - offset);
                                     std::string bytes(chunk, '\0');
                                     for (size_t i = 0; i < chunk; ++i)
                                         bytes[i] = static_cast<char>('a' + (offset + i) % 26);
                                     if (rate > 0)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     return sink.write(bytes.data(), bytes.size());
                                 });
    });

    // A redirect to any address: /__dev/redirect?to=<url>[&status=301|302|303|307|308].
    get("/__dev/redirect", [](const httplib::Request& req, httplib::Response& res) {
        const int status = req.has_param("status") ? std::atoi(req.get_param_value("status").c_str()) : 302;
        // A status outside 300–399, such as status=200, becomes 302, and so does a missing one.
        res.set_redirect(req.get_param_value("to"), status >= 300 && status < 400 ? status : 302);
    });

    get("/__dev/requests", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value out;
        out["requests"] = m_requests.list(req.get_param_value("path"));
        ReplyJson(res, out);
    });
    del("/__dev/requests", [this](const httplib::Request&, httplib::Response& res) {
        m_requests.clear();
        ReplyJson(res, Json::Value(Json::objectValue));
    });

    post("/__dev/faults", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value in;
        Fault fault;
        std::string error;
        // A body with no "fault" parses as no fault, which arm treats as disarming the path. A bad
        // fault text is answered with the parser's reason.
        if (!ParseJson(req.body, in) || !in.isObject() || !in["path"].isString() ||
            !FaultInjector::parse(in["fault"].asString(), fault, error)) {
            Json::Value out;
            out["code"] = 400;
            out["msg"] = error.empty() ? "expected {\"path\":..., \"fault\":..., \"count\":...}" : error;
            ReplyJson(res, out, 400);
            return;
        }
        // count defaults to 1; a count of zero or less also disarms the path.
        m_faults.arm(in["path"].asString(), fault, in.get("count", 1).asInt());
        ReplyJson(res, Json::Value(Json::objectValue));
    });
    del("/__dev/faults", [this](const httplib::Request&, httplib::Response& res) {
        m_faults.clear();
        ReplyJson(res, Json::Value(Json::objectValue));
    });

    // Reads or changes a top-level member of the demo data, for example
    // POST /__dev/data/version_check {"data":{"update_type":"Force"}}.
    get(R"(/__dev/data/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
        // The (\w+) group names the top-level member, so a name containing other characters
        // matches no route.
        ReplyJson(res, m_data.get(req.matches[1]));
    });
    post(R"(/__dev/data/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value patch;
        if (!ParseJson(req.body, patch)) {
            Json::Value out;
            out["code"] = 400;
            out["msg"] = "body is not JSON";
            ReplyJson(res, out, 400);
            return;
        }
        m_data.merge(req.matches[1], patch);
        // The reply is the member as it stands after the merge, not the patch that was sent.
        ReplyJson(res, m_data.get(req.matches[1]));
    });

    get("/__dev/info", [this](const httplib::Request&, httplib::Response& res) {
        ReplyJson(res, ServerInfoJson(m_info));
    });
}

}  // namespace devplatform
