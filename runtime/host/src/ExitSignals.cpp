#include "ExitSignals.h"

#include "EventIds.h"
#include "INetwork.h"
#include "util/Log.h"

#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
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
// Wakes the hard-stop thread: the handler writes the signal's number into it.
int g_stopPipe[2] = {-1, -1};
// Set when the program's own end has begun (main returned or exit was called):
// what runs after it (static destructors, a sanitizer's leak check at exit,
// which reads debug information for many seconds) is no part of the orderly
// exit, and the hard stop stands down.
std::atomic<bool> g_programEnded{false};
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

void SleepUntil(const timespec& deadline) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

timespec MonotonicAfter(int ms) {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        ++t.tv_sec;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// The hard stop's own thread: it needs neither the event loop nor the
// user-interface thread. It sleeps until the first request, gives the orderly
// exit kHardStopMs from then, and ends the process when it is still running:
// with 128 + the signal's number, as a shell reports a process the signal
// ended, so that whoever asked (a session manager, the updater) does not read
// success. An orderly exit that ends the process first takes this thread along;
// one that has reached the program's end (exit handlers) is left to finish.
void HardStopThread() {
    char sig = 0;
    ssize_t n;
    do {
        n = ::read(g_stopPipe[0], &sig, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1)
        return;
    SleepUntil(MonotonicAfter(kHardStopMs));
    if (g_programEnded.load())
        return;
    const int code = 128 + (sig > 0 ? sig : SIGTERM);
    char text[128];
    const int len = std::snprintf(text, sizeof text,
                                  "TVR: the orderly exit did not finish within %d ms; ending with %d\n", kHardStopMs,
                                  code);
    if (len > 0)
        (void)!::write(STDERR_FILENO, text, static_cast<size_t>(len));
    // The log line is written by a thread of its own: a stuck thread may hold
    // the log's lock, and the stop must not wait for it beyond a moment.
    static std::atomic<bool> logged{false};
    std::thread([code] {
        TVR_LOG_ERR("TVR") << "ExitSignals | the orderly exit did not finish within " << kHardStopMs
                           << " ms; ending with " << code << ".";
        logged = true;
    }).detach();
    const timespec step{0, 10 * 1000000L};
    for (int waited = 0; !logged.load() && waited < kHardStopLogWaitMs; waited += 10)
        ::nanosleep(&step, nullptr);
    std::_Exit(code);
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
    std::atexit([] { g_programEnded = true; });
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

int ExitSignals::RequestFd() { return g_pipe[0]; }

bool ExitSignals::Requested() {
    if (g_pipe[0] < 0)
        return false;
    pollfd p{g_pipe[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
