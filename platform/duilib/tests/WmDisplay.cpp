/*
 * Starts a private X display for window-manager tests and queries it: StartOnce spawns Xvfb, reads
 * the display number Xvfb picks from a pipe, then spawns openbox on that display and polls until
 * openbox announces itself on the root window. Start retries this up to three times. Later queries
 * run xprop or xdotool through a shell with DISPLAY set, and Ids pulls the hexadecimal window ids
 * out of their text. Both child processes are tracked by pid and stopped by Stop or the
 * destructor, which sends SIGTERM before SIGKILL.
 */
#include "WmDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

extern char** environ;

namespace kittest {
namespace {

// Starts a program found on PATH with the given arguments and file actions, in an environment of
// extraEnv followed by this process's own entries; returns its pid, or -1 when spawning fails.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<char*> envp;
    // The strings stay alive in envText until posix_spawnp returns, which keeps these pointers
    // valid.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

void StopChild(pid_t& pid) {
    // A pid of 0 or below means no child, and it must never reach kill, where 0 and -1 signal
    // whole groups of processes.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waits up to 200 × 10 ms = 2 s for the child to exit on SIGTERM, then kills it with SIGKILL
    // and reaps it; pid ends as -1 either way, so a second call does nothing.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Every 0x-prefixed hexadecimal number in the text, in order of appearance; xprop prints window
// ids this way.
std::vector<uint32_t> Ids(const std::string& text) {
    std::vector<uint32_t> ids;
    static const std::regex hex("0x[0-9a-fA-F]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), hex); it != std::sregex_iterator(); ++it)
        ids.push_back(static_cast<uint32_t>(std::stoul(it->str(), nullptr, 16)));
    return ids;
}

std::string Hex(uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", id);
    return buf;
}

}  // namespace

WmDisplay::~WmDisplay() { Stop(); }

// Up to three fresh attempts are made; m_error keeps how the last one failed.
bool WmDisplay::Start() {
    // Seen once on a machine running two suites at once: openbox ended at once
    // on its new display. A fresh display is tried before the test gives up;
    // the error names how the last attempt ended.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (StartOnce()) return true;
    return false;
}

bool WmDisplay::StartForApplication() {
    if (!Start()) {
        std::fprintf(stderr, "no display with a window manager: %s\n", m_error.c_str());
        return false;
    }
    ::setenv("DISPLAY", m_name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

bool WmDisplay::StartOnce() {
    int fds[2];
    // The pipe is opened close-on-exec so that neither end leaks into any child; only the dup2
    // below gives Xvfb the write end as descriptor 3.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return false;
    }
    // The write end goes to Xvfb as descriptor 3 (not close-on-exec there).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    m_xvfb = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (m_xvfb <= 0) {
        ::close(fds[0]);
        m_error = "Xvfb does not start (Debian package xvfb)";
        return false;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads until a newline arrives or 30 s pass, polling in 200 ms slices.
    while (std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Only the digits are kept, so "5\n" becomes "5" and the name becomes ":5".
    number.erase(std::remove_if(number.begin(), number.end(), [](char c) { return c < '0' || c > '9'; }),
                 number.end());
    if (number.empty()) {
        m_error = "Xvfb gave no display number";
        Stop();
        return false;
    }
    m_name = ":" + number;

    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // openbox gets the new display through its environment and its output is discarded.
    m_wm = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + m_name}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (m_wm <= 0) {
        m_error = "openbox does not start (Debian package openbox)";
        Stop();
        return false;
    }
    // The window manager runs once it announces itself on the root window.
    const auto wmUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < wmUntil) {
        // The root property holds a window id once openbox is running, so any id found means
        // success.
        if (!Ids(Run("xprop -root _NET_SUPPORTING_WM_CHECK")).empty()) return true;
        int status = 0;
        // openbox ending early is reported with its exit code or signal.
        if (::waitpid(m_wm, &status, WNOHANG) == m_wm) {
            m_wm = -1;
            m_error = "openbox ended at once on " + m_name + " (" +
                      (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                         : "signal " + std::to_string(WTERMSIG(status))) +
                      ")";
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_error = "openbox does not manage the screen (or xprop, Debian package x11-utils, is missing)";
    Stop();
    return false;
}

void WmDisplay::Stop() {
    StopChild(m_wm);
    StopChild(m_xvfb);
}

std::string WmDisplay::Run(const std::string& command) const {
    // The command goes to the shell as given, with DISPLAY set in front and its standard error
    // discarded; the result is empty when popen fails.
    const std::string line = "DISPLAY=" + m_name + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(line.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

std::vector<uint32_t> WmDisplay::Stacking() const { return Ids(Run("xprop -root _NET_CLIENT_LIST_STACKING")); }

uint32_t WmDisplay::TransientFor(uint32_t window) const {
    const std::vector<uint32_t> ids = Ids(Run("xprop -id " + Hex(window) + " WM_TRANSIENT_FOR"));
    return ids.empty() ? 0 : ids.front();
}

uint32_t WmDisplay::Active() const {
    const std::vector<uint32_t> ids = Ids(Run("xprop -root _NET_ACTIVE_WINDOW"));
    return ids.empty() ? 0 : ids.front();
}

bool WmDisplay::Click(int x, int y) const {
    // No --sync: it waits for the pointer to move, forever when it is there already.
    return Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1 && echo ok")
               .find("ok") != std::string::npos;
}

bool WmDisplay::Activate(uint32_t window) const {
    return Run("xdotool windowactivate " + std::to_string(window) + " && echo ok").find("ok") != std::string::npos;
}

int StackIndex(const std::vector<uint32_t>& stacking, uint32_t window) {
    const auto it = std::find(stacking.begin(), stacking.end(), window);
    // The index counts from the bottom of the stacking list, so a larger index means the window is
    // higher.
    return it == stacking.end() ? -1 : static_cast<int>(it - stacking.begin());
}

}  // namespace kittest
