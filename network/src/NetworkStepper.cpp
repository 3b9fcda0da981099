#include "NetworkStepper.h"

#include "util/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace network {
namespace {
constexpr const char* kLog = "NetworkLog";
}

NetworkStepper::NetworkStepper(Util::MachineSet& set, std::function<void()> step)
    : m_set(set), m_step(std::move(step)), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    m_deadline = std::make_unique<QTimer>();
    m_deadline->setSingleShot(true);
    // Precise: a time-out is acted on at its time, not up to 5 % later.
    m_deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_deadline.get(), &QTimer::timeout, [this] { m_step(); });

    if (m_wake.get() >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_wake.get(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnWake(); });
        const int fd = m_wake.get();
        m_set.setWorkListener([fd] {
            const uint64_t one = 1;
            ssize_t n;
            do {
                n = ::write(fd, &one, sizeof one);
            } while (n < 0 && errno == EINTR);
            // EAGAIN: the counter is full, so the handle is readable already.
        });
    } else {
        TVR_LOG_WARN(kLog) << "NetworkStepper | no wake-up handle (errno " << errno << "); stepping every "
                           << kFallbackIntervalMs << " ms";
        m_fallback = std::make_unique<QTimer>();
        m_fallback->setInterval(kFallbackIntervalMs);
        QObject::connect(m_fallback.get(), &QTimer::timeout, [this] { m_step(); });
        m_fallback->start();
    }
    m_deadline->start(0);
}

NetworkStepper::~NetworkStepper() {
    // Before the handle closes: once this returns the listener is not running.
    m_set.setWorkListener(nullptr);
}

void NetworkStepper::Rearm() {
    const std::optional<uint64_t> due = m_set.nextDeadline();
    if (!due) {
        m_deadline->stop();
        return;
    }
    const uint64_t now = m_set.now();
    const uint64_t wait = *due > now ? *due - now : 0;
    m_deadline->start(static_cast<int>(wait > INT_MAX ? INT_MAX : wait));
}

void NetworkStepper::OnWake() {
    // Reset before the step: an event queued after the pass took the queue
    // makes the handle readable again, so it is not left unwoken.
    uint64_t count;
    ssize_t n;
    do {
        n = ::read(m_wake.get(), &count, sizeof count);
    } while (n < 0 && errno == EINTR);
    m_step();
}

}  // namespace network
