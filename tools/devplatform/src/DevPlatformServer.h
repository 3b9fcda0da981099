#pragma once
// The development platform server: one HTTP and one HTTPS server on 127.0.0.1
// with the same routes, the scripted faults, the request log and the /__dev
// control routes.
//
// Threads: start and stop on the main thread; handlers on the servers' worker
// threads (64 per server, so tests may hold many connections at once).
#include "DemoData.h"
#include "FaultInjector.h"
#include "RequestLog.h"
#include "RouteContext.h"

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace devplatform {

// The library listens with a backlog of 5, so a burst of connections (ten
// requests of a test at once) loses SYNs and waits a second for their retry.
// These widen the backlog of the bound socket.
class LoopbackHttpServer : public httplib::Server {
public:
    void widenBacklog();
};
class LoopbackHttpsServer : public httplib::SSLServer {
public:
    LoopbackHttpsServer(const char* certFile, const char* keyFile) : httplib::SSLServer(certFile, keyFile) {}
    void widenBacklog();
};

struct ServerOptions {
    int httpPort = 0;   // 0: a free port
    int httpsPort = 0;  // 0: a free port
    std::string dataDir;
    std::string tlsDir;  // empty: <dataDir>/tls
    std::string updateType;  // empty: as the demo data says
    // The program folder the offered update package is built from (UpdatePackage);
    // empty: the server program's own folder. Built only when updateType offers one.
    std::string updateFrom;
    bool verbose = false;    // one line per request on standard error
};

class DevPlatformServer : public RouteContext {
public:
    DevPlatformServer();
    ~DevPlatformServer() override;

    // Makes the TLS material, registers every route, binds both ports and starts
    // serving. False with a reason on failure.
    bool start(const ServerOptions& options, std::string& error);
    // Ends stalls, stops both servers and waits for their threads.
    void stop();

    void get(const std::string& pattern, Handler handler) override;
    void post(const std::string& pattern, Handler handler) override;
    void put(const std::string& pattern, Handler handler) override;
    void del(const std::string& pattern, Handler handler) override;
    DemoData& data() override { return m_data; }
    const ServerInfo& info() const override { return m_info; }

private:
    void prepare(httplib::Server& server, bool https);
    void registerControlRoutes();
    // Builds the offered update package and puts its size and MD5 into the reply.
    void offerUpdatePackage();

    ServerOptions m_options;
    ServerInfo m_info;
    DemoData m_data;
    FaultInjector m_faults;
    RequestLog m_requests;
    LoopbackHttpServer m_http;
    std::unique_ptr<LoopbackHttpsServer> m_https;
    std::thread m_httpThread;
    std::thread m_httpsThread;
};

}  // namespace devplatform
