/*
 * Runs the development platform server as a child process and drives it. start() spawns the
 * program with posix_spawn, passing ports, a data folder, an info file and this process's pid. It
 * then polls until the server writes that info file, whose ports, URLs and CA path feed
 * clientSettings(), writeClientSettings() and control(). stop() ends the child with SIGTERM, or
 * SIGKILL when that is not enough, and removes a data folder that start() made itself. The control
 * helpers send requests over plain HTTP to the server's /__dev routes, with ParseJson and
 * CompactJson converting between text and JsonCpp values.
 */
#include "DevPlatformProcess.h"

#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace devplatform {
namespace {

// How long stop() waits after SIGTERM before it sends SIGKILL.
constexpr int kStopTimeoutMs = 10000;

// Leaves letters, digits and -_.~/ as they are and turns every other byte into %XX, uppercase hex
// with the high nibble first. A space (0x20) becomes "%20", so "/a b" becomes "/a%20b".
std::string EncodeQueryValue(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// A missing or unreadable file yields an empty string. start() relies on this while the info file
// is not yet written, because ParseJson then gives a null value rather than an object.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child's environment: this process's, with sanitizer reports of the server
// kept out of ThreadSanitizer runs (the server links libraries that are not
// instrumented, whose locks ThreadSanitizer cannot see).
std::vector<std::string> ChildEnvironment() {
    // An existing TSAN_OPTIONS keeps its own options with report_bugs=0 and halt_on_error=0
    // appended. Without one, an entry holding just these two is added.
    std::vector<std::string> env;
    bool hasTsan = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("TSAN_OPTIONS=", 0) == 0) {
            entry += ":report_bugs=0:halt_on_error=0";
            hasTsan = true;
        }
        env.push_back(entry);
    }
    if (!hasTsan)
        env.push_back("TSAN_OPTIONS=report_bugs=0:halt_on_error=0");
    return env;
}

}  // namespace

// The child is stopped with its object, and a temporary data folder is removed.
DevPlatformProcess::~DevPlatformProcess() { stop(); }

// A non-empty TVR_BIN_DIR wins. Otherwise the path comes from this executable, so /b/tests/t gives
// /b/bin/devplatform. If read_symlink fails, the path is empty and the result is the relative
// "bin/devplatform".
std::string DevPlatformProcess::programPath() {
    if (const char* bin = std::getenv("TVR_BIN_DIR"); bin && *bin)
        return std::string(bin) + "/devplatform";
    // Tests live in <build>/tests, programs in <build>/bin.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "devplatform").string();
}

bool DevPlatformProcess::start() { return start(Options()); }

bool DevPlatformProcess::start(const Options& options) {
    // Ends a child from an earlier start() and removes its owned folder before the fields are
    // overwritten.
    stop();
    m_error.clear();
    const std::string program = programPath();
    if (access(program.c_str(), X_OK) != 0) {
        m_error = "no server program at " + program;
        return false;
    }
    if (options.dataDir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/devplatform.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkdtemp replaces the XXXXXX in the writable, NUL-ended buffer in place, so afterwards
        // the buffer holds the name of the folder it created.
        if (!mkdtemp(buffer.data())) {
            m_error = "cannot make a temporary data folder";
            return false;
        }
        m_dataDir = buffer.data();
        m_ownsDataDir = true;
    } else {
        m_dataDir = options.dataDir;
        m_ownsDataDir = false;
        std::error_code ec;
        std::filesystem::create_directories(m_dataDir, ec);
    }
    const std::string infoFile = m_dataDir + "/ready.json";
    // Removing an old info file keeps the poll below from reading the ports of an earlier run in
    // the same folder.
    std::remove(infoFile.c_str());

    // A port of 0 is passed as "0", and the real ports are read back from the info file once the
    // server is ready.
    std::vector<std::string> args = {program,
                                     "--http-port", std::to_string(options.httpPort),
                                     "--https-port", std::to_string(options.httpsPort),
                                     "--data", m_dataDir,
                                     "--info-file", infoFile,
                                     "--parent-pid", std::to_string(getpid())};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // argv and envp point into the strings of args and env, so those vectors must stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, which is why strerror takes
    // spawned.
    const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (spawned != 0) {
        m_error = std::string("cannot start the server: ") + std::strerror(spawned);
        return false;
    }
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.readyTimeoutMs);
    // Each 20 ms turn first reaps a child that has already exited, then accepts the info file only
    // once it parses as an object with https_port above zero.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // status is the raw waitpid value, not a decoded exit code.
            m_error = "the server exited before it was ready (status " + std::to_string(status) + ")";
            return false;
        }
        const Json::Value info = ParseJson(ReadFile(infoFile));
        if (info.isObject() && info["https_port"].asInt() > 0) {
            m_httpPort = info["http_port"].asInt();
            m_httpsPort = info["https_port"].asInt();
            m_httpBase = info["http_url"].asString();
            m_httpsBase = info["https_url"].asString();
            m_caFile = info["ca_file"].asString();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "the server did not get ready in time";
    // On a timeout the child may still run; stop() ends it and removes an owned data folder.
    stop();
    return false;
}

// Waits for the child in 20 ms steps. If it has not exited when the deadline passes, it is killed
// and reaped with a blocking waitpid. Afterwards m_pid is -1 and m_ownsDataDir is false, so a
// second call does nothing.
void DevPlatformProcess::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    // A folder passed in Options::dataDir is never removed.
    if (m_ownsDataDir && !m_dataDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dataDir, ec);
        m_ownsDataDir = false;
    }
}

std::map<std::string, std::string> DevPlatformProcess::clientSettings() const {
    // The HTTP base serves every host key here except AccountHost, which takes the HTTPS base.
    // IMServerHost is a fixed address.
    return {
        {"PortalDomain", "tolvaren.local"},
        {"StoreHost", m_httpBase},
        {"RegistrationHost", m_httpBase},
        {"InterfaceHost", m_httpBase},
        {"TradeHost", m_httpBase},
        {"FaqPageAddress", m_httpBase + "/faq"},
        {"AccountHost", m_httpsBase},
        {"IMServerHost", "127.0.0.1"},
        {"CaFile", m_caFile},
    };
}

// Entries of extra replace those of the same key, and std::map writes the keys in sorted order.
bool DevPlatformProcess::writeClientSettings(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> values = clientSettings();
    for (const auto& entry : extra)
        values[entry.first] = entry.second;
    std::string folder;
    // Falls back to $HOME/.config. With neither variable set, nothing is written and the result is
    // false.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config";
    else
        return false;
    folder += "/tolvaren";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(folder + "/settings.ini", std::ios::trunc);
    out << "# The development platform at " << m_httpBase << " and " << m_httpsBase << "\n";
    for (const auto& entry : values)
        out << entry.first << "=" << entry.second << "\n";
    // The result is the stream's state after the last write.
    return static_cast<bool>(out);
}

// Fails when no child runs, when the request fails, or when the status is not 200. Any method
// other than GET or POST is sent as DELETE. reply is written only on success.
bool DevPlatformProcess::control(const std::string& method, const std::string& path, const std::string& body,
                                 std::string* reply) {
    if (m_pid <= 0)
        return false;
    httplib::Client client("127.0.0.1", m_httpPort);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    httplib::Result result = method == "GET"    ? client.Get(path)
                             : method == "POST" ? client.Post(path, body, "application/json")
                                                : client.Delete(path);
    if (!result || result->status != 200)
        return false;
    if (reply)
        *reply = result->body;
    return true;
}

bool DevPlatformProcess::armFault(const std::string& path, const std::string& fault, int count) {
    Json::Value in;
    in["path"] = path;
    in["fault"] = fault;
    in["count"] = count;
    return control("POST", "/__dev/faults", CompactJson(in), nullptr);
}

bool DevPlatformProcess::clearFaults() { return control("DELETE", "/__dev/faults", std::string(), nullptr); }

Json::Value DevPlatformProcess::requests(const std::string& path) {
    std::string reply;
    std::string target = "/__dev/requests";
    if (!path.empty())
        target += "?path=" + EncodeQueryValue(path);
    // A failed call, a reply that is not JSON, or a reply that is not an object each give an empty
    // array. Otherwise the "requests" member is returned, which is null if it is absent.
    if (!control("GET", target, std::string(), &reply))
        return Json::Value(Json::arrayValue);
    const Json::Value out = ParseJson(reply);
    if (!out.isObject())
        return Json::Value(Json::arrayValue);
    return out["requests"];
}

bool DevPlatformProcess::clearRequests() { return control("DELETE", "/__dev/requests", std::string(), nullptr); }

bool DevPlatformProcess::setData(const std::string& member, const Json::Value& patch) {
    return control("POST", "/__dev/data/" + member, CompactJson(patch), nullptr);
}

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value out;
    std::string errors;
    // A parse error gives a null value, and the error text is dropped.
    if (!reader->parse(text.data(), text.data() + text.size(), &out, &errors))
        return Json::Value();
    return out;
}

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    // An empty indentation makes the writer emit the value on a single line.
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

}  // namespace devplatform
