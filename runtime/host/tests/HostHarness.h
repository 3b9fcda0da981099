/*
 * Each HostRun owns a temporary root holding bin, home, run and the record file, and removes it
 * all on destruction. Tests shape the folder first with Link, ManifestOf, Settings and SetEnv,
 * because each Start reads the files and rebuilds the environment at that moment. Start forks and
 * execs the copied program under the signal state StartedWith asks for, sending its output to a
 * numbered file. Wait reaps that child, or kills it after a timeout, and reports an Outcome.
 */
#pragma once
// Runs the real TVR program as a child process in a program folder and a home of
// its own: the program is copied (so that its own folder is the test's), the
// libraries it needs are linked in, and every per-user folder (XDG_*) points
// into the test's folder. The fixture plug-ins record their steps in a file the
// test reads back.
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Read by Environment so that children inherit the test process's own variables.
extern char** environ;

namespace hosttest {

namespace fs = std::filesystem;

// Gives an empty string when TVR_BIN_DIR is unset.
inline std::string BinDir() {
    const char* dir = std::getenv("TVR_BIN_DIR");
    return dir ? dir : "";
}

// A file that cannot be opened reads as empty text.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates missing parent folders first, then replaces any earlier contents.
inline void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What a starter leaves the program it starts across the exec (a launcher
// that ignores SIGCHLD, nohup, a thread that blocks signals): dispositions set
// to SIG_IGN and signals blocked in the child before it runs TVR.
struct StartedWith {
    // Each is given SIG_IGN in the child with sigaction; these dispositions survive execve.
    std::vector<int> ignored;
    // Added to the child's signal mask before execve, which keeps the mask.
    std::vector<int> blocked;
};

// How a run ended.
struct Outcome {
    bool exited = false;
    int code = -1;    // exit code when exited
    int signal = 0;   // terminating signal otherwise
    // When set, exited stays false, code stays -1 and signal stays 0.
    bool timedOut = false;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    if (o.timedOut)
        return os << "timed out";
    return o.exited ? os << "exit " << o.code : os << "signal " << o.signal;
}

// Polls until pred() holds or timeoutMs passes.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
    // Checks every 20 ms.
    return tvrtest::WaitUntil(pred, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(20));
}

class HostRun {
public:
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl must be writable. The run folder gets
    // mode 0700 because it serves as XDG_RUNTIME_DIR.
    HostRun() {
        std::string tmpl = (fs::temp_directory_path() / "tvr-hostrun-XXXXXX").string();
        m_root = ::mkdtemp(tmpl.data());
        m_bin = m_root + "/bin";
        fs::create_directories(m_bin);
        fs::create_directories(m_root + "/home");
        fs::create_directories(m_root + "/run");
        ::chmod((m_root + "/run").c_str(), 0700);
        fs::copy_file(BinDir() + "/TVR", m_bin + "/TVR");
        ::chmod((m_bin + "/TVR").c_str(), 0755);
        for (const char* lib : {"libTvrAppCore.so", "libTvrComm.so", "libTvrMainCore.so", "libTvrDuiLib.so",
                                "libTvrRcCore.so", "libTvrDlCore.so", "libHttpPorter.so", "libTvrChildReaper.so"})
            Link(BinDir() + "/" + lib, lib);
    }
    // Children still in m_running are killed and reaped before the folder is removed. Errors from
    // the removal are swallowed so the destructor cannot throw.
    ~HostRun() {
        for (pid_t pid : m_running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // Copies would kill the same children and delete the same root twice.
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    const std::string& bin() const { return m_bin; }
    const std::string& root() const { return m_root; }
    std::string home() const { return m_root + "/home"; }
    // Lies under XDG_STATE_HOME as Environment sets it.
    std::string stateDir() const { return home() + "/.local/state/tolvaren"; }
    // What the host wrote to its log files ("...(Tvr).log") so far.
    std::string hostLog() const {
        std::string log;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(stateDir() + "/Log", ec)) {
            const std::string f = e.path().string();
            // "(Tvr).log" is 9 characters long, so the size test also requires at least one
            // character before it.
            if (f.size() > 9 && f.substr(f.size() - 9) == "(Tvr).log")
                log += ReadFile(f);
        }
        return log;
    }
    std::string configDir() const { return home() + "/.config/tolvaren"; }
    std::string runtimeDir() const { return m_root + "/run"; }
    std::string recordPath() const { return m_root + "/record.txt"; }

    // The old entry is removed first, since create_symlink fails on an existing name; this lets a
    // test swap a library.
    void Link(const std::string& target, const std::string& name) {
        fs::remove(m_bin + "/" + name);
        fs::create_symlink(target, m_bin + "/" + name);
    }
    void Remove(const std::string& name) { fs::remove(m_bin + "/" + name); }
    void Manifest(const std::string& xml) { WriteFile(m_bin + "/TvrPlugin.xml", xml); }
    // A manifest of these libraries, in order, with the host's log entry.
    void ManifestOf(const std::vector<std::string>& libraries, const std::string& itemAttributes = "",
                    const std::string& hostLevel = "7") {
        // Each library appears both as the name attribute and as the item's text. itemAttributes
        // is pasted in raw, and hostLevel becomes the basemodule's loglevel.
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<appplugins>\n  <appplugin version=\"1.0.0.1\">\n";
        for (const std::string& lib : libraries)
            xml += "    <item type=\"dll\" name=\"" + lib + "\" " + itemAttributes + "><![CDATA[" + lib + "]]></item>\n";
        xml += "  </appplugin>\n  <basemodule>\n    <item log=\"1\" logkey=\"Tvr\" loglevel=\"" + hostLevel +
               "\">TVR</item>\n  </basemodule>\n</appplugins>\n";
        Manifest(xml);
    }
    // Rewrites the whole file each call, with keys in sorted order.
    void Settings(const std::map<std::string, std::string>& values) {
        std::string text;
        for (const auto& [k, v] : values)
            text += k + "=" + v + "\n";
        WriteFile(configDir() + "/settings.ini", text);
    }

    // Inherited variables come first, then the fixed overrides, then m_extraEnv. Because SetEnv
    // values are applied last, they win even over HOME or PATH.
    std::map<std::string, std::string> Environment() const {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            // Entries without '=' are dropped.
            if (eq != std::string::npos)
                env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        env["HOME"] = home();
        env["XDG_DATA_HOME"] = home() + "/.local/share";
        env["XDG_CONFIG_HOME"] = home() + "/.config";
        env["XDG_CACHE_HOME"] = home() + "/.cache";
        env["XDG_STATE_HOME"] = home() + "/.local/state";
        env["XDG_RUNTIME_DIR"] = runtimeDir();
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["TVR_HOST_FIXTURE_RECORD"] = recordPath();
        for (const auto& [k, v] : m_extraEnv)
            env[k] = v;
        return env;
    }
    // A variable of every later start's environment.
    void SetEnv(const std::string& name, const std::string& value) { m_extraEnv[name] = value; }

    // Starts TVR with these arguments; stdout and stderr go to files of the run.
    pid_t Start(const std::vector<std::string>& args = {}, const StartedWith& with = {}) {
        // Counting both live and finished children gives each start a fresh file. For example,
        // with two finished and one running, the next start writes out3.txt.
        const int n = static_cast<int>(m_running.size() + m_finished);
        const std::string out = m_root + "/out" + std::to_string(n) + ".txt";
        // The text vectors own the strings that envp and argv point into; both are built before
        // the fork, so the child only execs.
        std::vector<std::string> envText;
        for (const auto& [k, v] : Environment())
            envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& s : envText)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText = {m_bin + "/TVR"};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argText)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int sig : with.blocked)
            sigaddset(&blocked, sig);
        // In the child, dispositions are set before the mask and the output redirection, and
        // execve comes last.
        const pid_t pid = ::fork();
        if (pid == 0) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            for (const int sig : with.ignored)
                ::sigaction(sig, &ignore, nullptr);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
            // stdout and stderr share one file, so their lines interleave in the order they were
            // written.
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // Only the parent gets here; the child either becomes TVR or leaves with _exit(127).
        m_running.push_back(pid);
        m_outputs[pid] = out;
        return pid;
    }

    Outcome Wait(pid_t pid, int timeoutMs = 60000) {
        Outcome o;
        int status = 0;
        // Polls without blocking so the timeout can take effect. After a timeout the status comes
        // from the SIGKILL and is ignored.
        const bool done = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
        if (!done) {
            o.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        // Once waited on, a child is no longer killed by the destructor, but it still counts
        // toward file numbering.
        std::erase(m_running, pid);
        ++m_finished;
        if (!o.timedOut) {
            o.exited = WIFEXITED(status);
            o.code = o.exited ? WEXITSTATUS(status) : -1;
            o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        return o;
    }

    Outcome Run(const std::vector<std::string>& args = {}, int timeoutMs = 60000) {
        return Wait(Start(args), timeoutMs);
    }

    // A pid not started by this run gives empty text.
    std::string Output(pid_t pid) { return ReadFile(m_outputs[pid]); }
    std::string AllOutput() {
        std::string all;
        // Runs appear in pid order, each under its own header line.
        for (const auto& [pid, path] : m_outputs)
            all += "--- pid " + std::to_string(pid) + "\n" + ReadFile(path);
        return all;
    }

    // The file is re-read on each call; before the fixtures write it, the result is empty.
    std::vector<std::string> Record() const {
        std::vector<std::string> lines;
        std::ifstream in(recordPath());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Recorded(const std::string& line) const {
        for (const std::string& l : Record())
            if (l == line)
                return true;
        return false;
    }
    bool WaitForRecord(const std::string& line, int timeoutMs = 60000) const {
        return WaitUntil([&] { return Recorded(line); }, timeoutMs);
    }
    // Counts whole-line matches only, so prefixes do not count.
    size_t Count(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : Record())
            n += l == line;
        return n;
    }

private:
    std::string m_root;
    std::string m_bin;
    std::vector<pid_t> m_running;
    size_t m_finished = 0;
    std::map<pid_t, std::string> m_outputs;
    std::map<std::string, std::string> m_extraEnv;
};

}  // namespace hosttest
