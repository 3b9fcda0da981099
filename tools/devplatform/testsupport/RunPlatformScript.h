#pragma once
// Test support: the run command's platform, as scripts/run-platform.sh brings
// it up (the development platform, its demo games' tracker and seeder, the chat
// server), in a temporary run folder of its own.
//
//   #include "RunPlatformScript.h"
//
//   devplatform::RunPlatformScript platform;
//   ASSERT_TRUE(platform.start("small")) << platform.lastError();
//   platform.env("HTTPS_URL");      // platform.env, as the script writes it
//   platform.settingsFile();        // the client's settings for these servers
//   platform.stop();                // SIGTERM, as run.sh does; also the destructor
//
// A later run of the same platform: start again with the first one's runDir()
// and ports in Options (what run.sh does on its second run).
//
// Needs TVR_SOURCE_DIR (the script) and TVR_BIN_DIR (devplatform), which every
// test has. Threads: use one object from one thread.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace devplatform {

// A whole file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// The port of an address such as "https://127.0.0.1:18443"; 0 without one.
int PortOf(const std::string& url);

class RunPlatformScript {
public:
    RunPlatformScript() = default;
    ~RunPlatformScript();
    RunPlatformScript(const RunPlatformScript&) = delete;
    RunPlatformScript& operator=(const RunPlatformScript&) = delete;

    struct Options {
        std::string runDir;   // empty: a temporary folder of its own, removed by the destructor
        int imPort = 0;       // 0: a free port
        int trackerPort = 0;  // 0: a free port
        std::chrono::seconds limit{40};
    };
    // Starts the script with --games games and waits (up to limit) until it
    // says everything listens. False, with lastError() holding the script's
    // output, when it ends or is not ready in time.
    bool start(const std::string& games, std::chrono::seconds limit = std::chrono::seconds(40));
    bool start(const std::string& games, const Options& options);
    // SIGTERM to the script; true when it ended within limit (else it is killed).
    bool stop(std::chrono::seconds limit = std::chrono::seconds(20));

    // Ctrl+C in the run command's terminal: SIGINT to every process the script
    // started (the script itself, a background job of run.sh, does not get it).
    // The script's exit status once it ended within limit, else -1 (it is killed).
    int interruptServers(std::chrono::seconds limit = std::chrono::seconds(20));
    // What the script printed so far.
    std::string output() const { return ReadWholeFile(m_out); }

    const std::string& runDir() const { return m_run; }  // the script's --run folder
    int imPort() const { return m_imPort; }
    int trackerPort() const { return m_trackerPort; }
    // A value of platform.env (HTTP_URL, HTTPS_URL, CA_FILE, TRACKER_URL, IM_PORT,
    // DEMO_USER, DEMO_PASSWORD, DEMO_CHAT_PASSWORD, SETTINGS_FILE, LOG_DIR); empty
    // when missing.
    std::string env(const std::string& key) const;
    std::string settingsFile() const { return env("SETTINGS_FILE"); }
    // The settings file's entries (comments left out).
    std::map<std::string, std::string> settings() const;
    const std::string& lastError() const { return m_error; }

private:
    std::string m_run;
    bool m_ownRun = false;  // m_run is a temporary folder of this object's
    int m_imPort = 0;
    int m_trackerPort = 0;
    std::map<std::string, std::string> m_env;
    std::string m_error;
    std::string m_out;  // the script's output, beside the run folder
    pid_t m_pid = -1;
};

}  // namespace devplatform
