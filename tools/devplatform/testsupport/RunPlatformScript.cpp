/*
 * Runs scripts/run-platform.sh as a forked child with a run folder and two ports, waits until the
 * folder holds a ready mark and a lock naming that child, then keeps the key values of
 * platform.env. stop and interruptServers end the child, the first by SIGTERM to it and the second
 * by SIGINT to its direct children, and both fall back to SIGKILL after their limit. The
 * destructor stops the child and removes the temporary folder it made and the output file beside
 * it. m_pid of -1 means no child to wait for.
 */
#include "RunPlatformScript.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace devplatform {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string; reading through rdbuf keeps the bytes
// unchanged.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int PortOf(const std::string& url) {
    const auto colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

namespace {


// The "KEY=VALUE" lines of a file; '#' lines left out.
std::map<std::string, std::string> KeyValues(const std::string& path) {
    std::map<std::string, std::string> out;
    std::istringstream lines(ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);) {
        // The key is everything before the first '=', so "A=b=c" maps A to "b=c"; a repeated key
        // keeps its last value.
        const auto eq = line.find('=');
        if (!line.empty() && line[0] != '#' && eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The process id the run folder's lock names.
std::string LockHolder(const std::string& run) {
    std::string text = ReadWholeFile(run + "/platform.lock");
    // Trailing newlines and spaces are cut so the text compares equal to a bare pid string.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A loopback port free a moment ago (bound and closed), 0 when none.
int FreePort() {
    // Binding port 0 lets the kernel choose; getsockname reads the choice back, and a failed
    // socket or bind leaves 0.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(s);
    return port;
}

}  // namespace

bool RunPlatformScript::start(const std::string& games, std::chrono::seconds limit) {
    Options options;
    options.limit = limit;
    return start(games, options);
}

bool RunPlatformScript::start(const std::string& games, const Options& options) {
    const std::chrono::seconds limit = options.limit;
    const char* source = std::getenv("TVR_SOURCE_DIR");
    const char* bin = std::getenv("TVR_BIN_DIR");
    if (!source || !bin) {
        m_error = "TVR_SOURCE_DIR and TVR_BIN_DIR must be set";
        return false;
    }
    if (options.runDir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "tvr-runplatform-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            m_error = "no temporary folder";
            return false;
        }
        m_run = pattern;
        m_ownRun = true;
    } else {
        m_run = options.runDir;
    }
    // Any value of 0 or below takes a fresh free port.
    m_imPort = options.imPort > 0 ? options.imPort : FreePort();
    m_trackerPort = options.trackerPort > 0 ? options.trackerPort : FreePort();
    const std::string script = std::string(source) + "/scripts/run-platform.sh";
    const std::string parent = std::to_string(::getpid());
    const std::string port = std::to_string(m_imPort);
    const std::string trackerPort = std::to_string(m_trackerPort);
    // Beside the folder, not in it: a refused second start must leave the folder alone.
    const std::string out = m_run + ".run-platform-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".out";
    m_out = out;
    m_pid = ::fork();
    // In the child, stdout truncates the file and stderr appends to it, so both land in one file;
    // 127 reports a failed exec.
    if (m_pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(out.c_str(), "a", stderr);
        ::execlp("bash", "bash", script.c_str(), "--bin", bin, "--run", m_run.c_str(), "--games", games.c_str(),
                 "--im-port", port.c_str(), "--tracker-port", trackerPort.c_str(), "--parent-pid", parent.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Ready once the mark is there and the folder's lock names this script (it
    // removes an earlier mark before it writes its id): a second start while
    // one runs leaves the first one's mark and lock alone, and is seen ending.
    const std::string self = std::to_string(m_pid);
    while (!fs::exists(m_run + "/platform.ready") || LockHolder(m_run) != self) {
        int status = 0;
        // A reaped child sets m_pid to -1, so stop and the destructor do not signal a pid that may
        // be reused.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "run-platform.sh ended: " + ReadWholeFile(out);
            return false;
        }
        // On timeout the child keeps running with m_pid still set, so a later stop or the
        // destructor ends it.
        if (std::chrono::steady_clock::now() > deadline) {
            m_error = "run-platform.sh was not ready within " + std::to_string(limit.count()) + " s: " + ReadWholeFile(out);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_env = KeyValues(m_run + "/platform.env");
    return true;
}

bool RunPlatformScript::stop(std::chrono::seconds limit) {
    if (m_pid <= 0)
        return true;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = true;
    // waitpid returns 0 while the child runs; a reaped child or a waitpid error both leave ended
    // true.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            ended = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_pid = -1;
    return ended;
}

int RunPlatformScript::interruptServers(std::chrono::seconds limit) {
    if (m_pid <= 0)
        return -1;
    std::error_code ec;
    // Only numeric entries are processes; an unreadable /proc skips the scan and just waits.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the parent follows the last ')'.
        const std::string stat = ReadWholeFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int parent = 0;
        char state = 0;
        // After ')' come the state and then the parent pid; only direct children of the script get
        // SIGINT, not their own children.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == m_pid)
            ::kill(std::stoi(name), SIGINT);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_pid = -1;
    // An exit by signal gives -1 rather than a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunPlatformScript::~RunPlatformScript() {
    // Stopping first means the script no longer writes into the folder when it is removed; a
    // caller-given runDir is left in place.
    stop();
    std::error_code ec;
    if (m_ownRun)
        fs::remove_all(m_run, ec);
    if (!m_out.empty())
        fs::remove(m_out, ec);
}

std::string RunPlatformScript::env(const std::string& key) const {
    const auto it = m_env.find(key);
    return it == m_env.end() ? std::string() : it->second;
}

// Re-reads the file on each call; an empty SETTINGS_FILE gives an empty map.
std::map<std::string, std::string> RunPlatformScript::settings() const { return KeyValues(settingsFile()); }

}  // namespace devplatform
