#include "SessionStop.h"

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <sys/eventfd.h>
#include <unistd.h>

SessionStop::SessionStop() : m_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_event < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

SessionStop::~SessionStop() { ::close(m_event); }

void SessionStop::Raise() {
    m_raised.store(true);
    // The counter only grows; a full one (never in practice) is readable anyway.
    const uint64_t one = 1;
    while (::write(m_event, &one, sizeof one) < 0 && errno == EINTR) {
    }
}
