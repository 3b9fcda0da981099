#include "ExitSignals.h"

#include "EventIds.h"
#include "INetwork.h"
#include "util/Log.h"
#include "util/Settings.h"

#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
// Wakes the hard-stop thread: the handler writes the signal's number into it,
// the program's end a 0.
int g_stopPipe[2] = {-1, -1};
// When the program's end began (main returned or exit was called), on the
// monotonic clock in nanoseconds; 0 before. What runs from then on (static
// destructors, exit handlers, a sanitizer's leak check at exit, which reads
// debug information for seconds) is bounded by the end's own limit.
std::atomic<std::int64_t> g_endBeganNs{0};
IAPP_interface::IAppCore* g_core = nullptr;
QSocketNotifier* g_notifier = nullptr;  // owned here, lives on the main thread
bool g_exitSent = false;
// How long the network service's exit sequence may take before the exit event
// is sent directly.
constexpr int kNetworkExitGraceMs = 3000;
// How long the orderly exit may take, from the first request, before the
// process ends at once: the user-interface thread may be stuck (a blocking call,
// a modal loop the exit event does not end), or a plug-in's shut-down hangs.
constexpr int kHardStopMs = 10000;
// How long the program's end may take, from its start, once a close request
// was made: the exit handlers of a sanitizer build check the whole heap for
// leaks and read the debug information of every library to match the
// suppressions, which takes a few seconds on an idle machine and many times
// that on a loaded one; a release build's end takes milliseconds. The setting
// "ExitEndLimitMs" overrides it.
constexpr int kEndLimitMs = 60000;
int g_endLimitMs = kEndLimitMs;  // set by Install, read by the hard stop
// How long the hard stop waits for its log line (the log's lock may be held by
// the stuck thread).
constexpr int kHardStopLogWaitMs = 500;

void OnExitSignal(int sig) {
    const int saved = errno;
    const char byte = static_cast<char>(sig);
    (void)!::write(g_pipe[1], &byte, 1);
    (void)!::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

std::int64_t MonotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void MarkEnd() {
    std::int64_t none = 0;
    if (g_endBeganNs.compare_exchange_strong(none, MonotonicNs())) {
        const char byte = 0;
        (void)!::write(g_stopPipe[1], &byte, 1);
    }
}

// Ends the process with code: the orderly exit (or the program's end) did not
// finish within limitMs.
[[noreturn]] void HardStop(int code, int limitMs, bool ending) {
    char text[160];
    const int len = std::snprintf(text, sizeof text, "TVR: %s did not finish within %d ms; ending with %d\n",
                                  ending ? "the program's end (exit handlers)" : "the orderly exit", limitMs, code);
    if (len > 0)
        (void)!::write(STDERR_FILENO, text, static_cast<size_t>(len));
    // The log may be gone with the static objects once the end has begun.
    if (ending)
        std::_Exit(code);
    // The log line is written by a thread of its own: a stuck thread may hold
    // the log's lock, and the stop must not wait for it beyond a moment.
    static std::atomic<bool> logged{false};
    std::thread([code, limitMs] {
        TVR_LOG_ERR("TVR") << "ExitSignals | the orderly exit did not finish within " << limitMs
                           << " ms; ending with " << code << ".";
        logged = true;
    }).detach();
    const timespec step{0, 10 * 1000000L};
    for (int waited = 0; !logged.load() && waited < kHardStopLogWaitMs; waited += 10)
        ::nanosleep(&step, nullptr);
    std::_Exit(code);
}

// The hard stop's own thread: it needs neither the event loop nor the
// user-interface thread. It sleeps until the first request and gives the
// orderly exit kHardStopMs from then; once the program's end has begun, the end
// has its own limit from its start instead. When the process still runs at the
// limit, it ends it with 128 + the signal's number, as a shell reports a
// process the signal ended, so that whoever asked (a session manager, the
// updater) does not read success. An exit that ends the process first takes
// this thread along.
void HardStopThread() {
    int sig = 0;
    std::int64_t requestDeadlineNs = 0;
    for (;;) {
        const std::int64_t endNs = g_endBeganNs.load();
        const std::int64_t deadlineNs =
            endNs ? endNs + static_cast<std::int64_t>(g_endLimitMs) * 1000000LL : requestDeadlineNs;
        int timeoutMs = -1;  // no request yet: nothing to bound
        if (sig) {
            const std::int64_t left = deadlineNs - MonotonicNs();
            timeoutMs = left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
        }
        pollfd p{g_stopPipe[0], POLLIN, 0};
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno != EINTR)
            return;
        if (n == 0 && sig)
            HardStop(128 + sig, endNs ? g_endLimitMs : kHardStopMs, endNs != 0);
        if (n <= 0)
            continue;
        char bytes[16];
        const ssize_t got = ::read(g_stopPipe[0], bytes, sizeof bytes);
        if (got == 0)
            return;
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] != 0 && !sig) {
                sig = bytes[i];
                requestDeadlineNs = MonotonicNs() + static_cast<std::int64_t>(kHardStopMs) * 1000000LL;
            }
        }
    }
}

void SendExitEvent() {
    if (g_core)
        // Levels 0 to 5, as message 100 reaches the handlers through the queue.
        g_core->SendEvent(E_EVENT_HCODE_EXITAPP, 0, 0, 0, 0, 5);
}

// The network service's type information lives in its own library, which the
// host does not link; the sanitizer build's dynamic-type check would need it.
__attribute__((no_sanitize("vptr"))) void RequestNetworkExit(IAPP_interface::INetwork* network) { network->Exit(); }

void OnRequest() {
    char buf[64];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    if (g_exitSent || !g_core)
        return;
    g_exitSent = true;
    TVR_LOG_INFO("TVR") << "ExitSignals | close request; exiting.";
    void* network = nullptr;
    if (g_core->QueryInterface(L"core_network", &network) == 0 && network) {
        // The client's own exit: logout and the exit sequence, ending in message 100.
        RequestNetworkExit(static_cast<IAPP_interface::INetwork*>(network));
        QTimer::singleShot(kNetworkExitGraceMs, g_notifier, [] { SendExitEvent(); });
        return;
    }
    SendExitEvent();
}

}  // namespace

bool ExitSignals::Install() {
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // The hard stop's read end blocks; the handler's write end never does.
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0 || ::fcntl(g_stopPipe[1], F_SETFL, O_NONBLOCK) != 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    const int endLimit = Util::Settings::GetInt("ExitEndLimitMs", kEndLimitMs);
    g_endLimitMs = endLimit >= 0 ? endLimit : kEndLimitMs;
    // An exit called elsewhere than at main's end begins the end too.
    std::atexit(MarkEnd);
    try {
        // Detached: it sleeps until a request, and the process's end takes it along.
        std::thread(HardStopThread).detach();
    } catch (const std::system_error&) {
        TVR_LOG_ERR("TVR") << "ExitSignals | no hard-stop thread; a close request relies on the event loop.";
    }
    struct sigaction sa {};
    sa.sa_handler = OnExitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // The terminal that started the client closed: as a close request, unless
    // the user started it to outlive that terminal (nohup ignores SIGHUP).
    struct sigaction hangUp {};
    if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &sa, nullptr);
    return true;
}

void ExitSignals::Arm(IAPP_interface::IAppCore* core) {
    if (g_pipe[0] < 0 || g_notifier)
        return;
    g_core = core;
    g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, [] { OnRequest(); });
}

void ExitSignals::Disarm() {
    delete g_notifier;
    g_notifier = nullptr;
    g_core = nullptr;
}

void ExitSignals::EndBegins() { MarkEnd(); }

int ExitSignals::RequestFd() { return g_pipe[0]; }

bool ExitSignals::Requested() {
    if (g_pipe[0] < 0)
        return false;
    pollfd p{g_pipe[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
