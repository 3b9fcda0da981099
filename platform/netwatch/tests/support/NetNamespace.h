#pragma once
// Test support: runs a test body inside a network namespace of its own, so that
// a test may add interfaces and documentation addresses (192.0.2.0/24) without
// touching the machine's own network or sending anything out.
//
// A network namespace belongs to a thread: the body runs on a new thread that
// has left the process's namespace, and every thread or child process it starts
// inherits that namespace. Making one needs CAP_SYS_ADMIN; without it run()
// returns false and the caller skips (RUN_IN_NAMESPACE does both in a gtest).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tvrtest {

class NetNamespace {
public:
    // Runs body on a thread inside a new network namespace and waits for it.
    // False, with the reason in *why, when the namespace cannot be made.
    static bool run(const std::function<void()>& body, std::string* why) {
        bool made = false;
        std::string reason;
        std::thread worker([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                reason = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
                return;
            }
            made = true;
            body();
        });
        worker.join();
        if (why)
            *why = reason;
        return made;
    }

    // Runs a program (looked up in PATH) with its arguments and returns its exit
    // status (-1 when it could not be run). Its output is discarded.
    static int exec(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Adds an interface that is up and running, with no address at all: a dummy
    // interface where the kernel has them, else one end of a veth pair (whose
    // other end "<name>p" is brought up too). False when neither works.
    static bool addInterface(const std::string& name) {
        if (exec({"ip", "link", "add", name, "type", "dummy"}) != 0 &&
            exec({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"}) != 0)
            return false;
        // No IPv6 link-local addresses: their duplicate detection would change
        // the addresses again a second or two later, in the middle of a test.
        exec({"ip", "link", "set", "dev", name, "addrgenmode", "none"});
        exec({"ip", "link", "set", "dev", name + "p", "addrgenmode", "none"});
        exec({"ip", "link", "set", name + "p", "up"});
        if (exec({"ip", "link", "set", name, "up"}) != 0)
            return false;
        // A veth end's carrier comes on through the kernel's link watch, which
        // may announce it up to a second later (it paces itself across every
        // namespace): wait until both ends are "UP", or that announcement lands
        // in the middle of the test. Before the link watch has run, a new veth
        // end still shows "UNKNOWN", the state a dummy interface keeps for good.
        if (!exists(name + "p"))
            return waitForState(name, "UNKNOWN");
        return waitForState(name, "UP") && waitForState(name + "p", "UP");
    }

    static bool exists(const std::string& name) { return exec({"ip", "link", "show", "dev", name}) == 0; }

    // Waits until the interface's operational state is the one given. False
    // after half a minute in any other state.
    static bool waitForState(const std::string& name, const std::string& state) {
        const std::string command = "ip -o link show dev " + name + " 2>/dev/null";
        for (int attempt = 0; attempt < 3000; ++attempt) {
            std::string text;
            if (FILE* out = ::popen(command.c_str(), "r")) {
                char chunk[512];
                size_t n = 0;
                while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0)
                    text.append(chunk, n);
                ::pclose(out);
            }
            if (text.find(" state " + state + " ") != std::string::npos)
                return true;
            ::usleep(10 * 1000);
        }
        return false;
    }

    // Several ip commands run by one ip process (ip -batch), so that their
    // changes follow each other within milliseconds.
    static bool ipBatch(const std::vector<std::string>& lines) {
        char path[] = "/tmp/tvr-ip-batch.XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0)
            return false;
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        const bool ok = written && exec({"ip", "-batch", path}) == 0;
        ::unlink(path);
        return ok;
    }

    static bool ip(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"ip"};
        argv.insert(argv.end(), args.begin(), args.end());
        return exec(argv) == 0;
    }
};

}  // namespace tvrtest

// Runs body (a callable) in a network namespace of its own; skips the test when
// none can be made.
#define RUN_IN_NAMESPACE(body)                                          \
    do {                                                                \
        std::string why;                                                \
        if (!::tvrtest::NetNamespace::run(body, &why))                  \
            GTEST_SKIP() << "no network namespace: " << why;            \
    } while (0)
