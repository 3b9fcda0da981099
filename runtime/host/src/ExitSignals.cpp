#include "ExitSignals.h"

#include "EventIds.h"
#include "INetwork.h"
#include "util/Log.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
IAPP_interface::IAppCore* g_core = nullptr;
QSocketNotifier* g_notifier = nullptr;  // owned here, lives on the main thread
bool g_exitSent = false;
// How long the network service's exit sequence may take before the exit event
// is sent directly.
constexpr int kNetworkExitGraceMs = 3000;
// How long the orderly exit may take before the process ends at once: a modal box
// (the main window's "Load XML error!") runs a loop of its own that the exit
// event does not end.
constexpr int kHardStopMs = 10000;

void OnExitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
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
    // Disarm (after the main loop) deletes the notifier and this timer with it.
    QTimer::singleShot(kHardStopMs, g_notifier, [] {
        TVR_LOG_ERR("TVR") << "ExitSignals | the orderly exit did not finish (a modal box?); ending now.";
        std::fflush(nullptr);
        std::_Exit(0);
    });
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
