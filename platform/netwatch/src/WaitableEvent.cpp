/*
 * A manual-reset event: an atomic flag for cheap checks plus an eventfd that poll can wait on.
 * Once signalled it stays signalled. If eventfd creation failed, wait falls back to checking the
 * flag every 10 ms.
 */
#include "netwatch/WaitableEvent.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace Util {

WaitableEvent::WaitableEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaitableEvent::~WaitableEvent() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void WaitableEvent::signal() {
    m_signalled = true;
    if (m_fd < 0)
        return;
    const uint64_t one = 1;
    // The counter only grows and is never read, so the descriptor stays readable.
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool WaitableEvent::isSignalled() const { return m_signalled.load(); }

bool WaitableEvent::wait(int ms) const {
    if (m_fd < 0) {
        // No descriptor: poll the flag.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
        while (!m_signalled.load()) {
            // A negative ms never times out here, matching what poll does on the eventfd path.
            if (ms >= 0 && std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        // A negative ms blocks until the event is signalled and zero only checks, following poll's
        // timeout rules.
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && (p.revents & POLLIN);
    }
}

}  // namespace Util
