#pragma once
// Test support: runs the real development platform server (program
// "devplatform" in $TVR_BIN_DIR) as a child process on free ports of 127.0.0.1.
//
//   #include "DevPlatformProcess.h"
//
//   devplatform::DevPlatformProcess server;
//   ASSERT_TRUE(server.start()) << server.lastError();
//   server.writeClientSettings();          // $XDG_CONFIG_HOME/tolvaren/settings.ini
//   ... the client talks to server.httpBase() / server.httpsBase() ...
//   server.armFault("/api/pull.do", "status:500:json");
//   Json::Value sent = server.requests("/api/push.do");
//   server.stop();                          // also done by the destructor
//
// Link the CMake target devplatform_testsupport (it builds the server too).
//
// Settings: every library of the client links its own copy of the utility
// library; each copy reads settings.ini on its first use and again at its next
// read once the file has changed. A second server's settings written over the
// first's therefore reach every library, those loaded before as well.
//
// Threads: use one object from one thread. start() blocks until the server
// listens (at most Options::readyTimeoutMs).
#include <json/json.h>

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace devplatform {

class DevPlatformProcess {
public:
    struct Options {
        std::string dataDir;  // empty: a fresh temporary folder, removed by stop()
        int httpPort = 0;     // 0: a free port
        int httpsPort = 0;    // 0: a free port
        std::vector<std::string> extraArgs;  // e.g. {"--update-type", "Force"} or {"--verbose"}
        int readyTimeoutMs = 30000;
    };

    DevPlatformProcess() = default;
    ~DevPlatformProcess();
    DevPlatformProcess(const DevPlatformProcess&) = delete;
    DevPlatformProcess& operator=(const DevPlatformProcess&) = delete;

    // Starts the server and waits until both ports listen. False (see lastError)
    // when the program is missing, exits or does not get ready in time.
    bool start();
    bool start(const Options& options);
    // SIGTERM, then SIGKILL after 10 s; removes a temporary data folder.
    void stop();
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    std::string httpBase() const { return m_httpBase; }    // "http://127.0.0.1:<port>"
    std::string httpsBase() const { return m_httpsBase; }  // "https://127.0.0.1:<port>"
    std::string caFile() const { return m_caFile; }        // the test CA (PEM)
    std::string dataDir() const { return m_dataDir; }
    std::string lastError() const { return m_error; }

    // The settings that point the client at this server, as "Key" -> "Value":
    // PortalDomain, StoreHost, RegistrationHost, InterfaceHost, TradeHost,
    // FaqPageAddress (HTTP), AccountHost (HTTPS), IMServerHost and CaFile.
    std::map<std::string, std::string> clientSettings() const;
    // Writes clientSettings(), with extra entries added or replaced, to
    // $XDG_CONFIG_HOME/tolvaren/settings.ini (creating the folder).
    bool writeClientSettings(const std::map<std::string, std::string>& extra = {}) const;

    // Control routes of the server (over plain HTTP). Each returns false when the
    // server did not answer 200.
    // Arms a fault (see the server's README) for the next count requests to path.
    bool armFault(const std::string& path, const std::string& fault, int count = 1);
    bool clearFaults();
    // The requests the server received (all, or those to path), oldest first; each
    // has "scheme", "method", "path", "target", "query", "headers", "body".
    Json::Value requests(const std::string& path = std::string());
    bool clearRequests();
    // Merges patch into a top-level member of the demo data
    // (setData("version_check", {"data":{"update_type":"Force"}})).
    bool setData(const std::string& member, const Json::Value& patch);

    // Path of the server program: $TVR_BIN_DIR/devplatform.
    static std::string programPath();

private:
    bool control(const std::string& method, const std::string& path, const std::string& body,
                 std::string* reply);

    pid_t m_pid = -1;
    bool m_ownsDataDir = false;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::string m_httpBase;
    std::string m_httpsBase;
    std::string m_caFile;
    std::string m_dataDir;
    std::string m_error;
};

// A reply body of the server as JSON; a null value when it is no JSON.
Json::Value ParseJson(const std::string& text);
// The value as compact JSON text, as the server's control routes take it.
std::string CompactJson(const Json::Value& value);

}  // namespace devplatform
