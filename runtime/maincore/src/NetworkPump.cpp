#include "NetworkPump.h"

#include "util/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

NetworkPump::NetworkPump(std::function<void()> step)
    : m_step(std::move(step)), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    m_deadline = std::make_unique<QTimer>();
    m_deadline->setSingleShot(true);
    // Precise: a state time-out is acted on at its time, not up to 5 % later.
    m_deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_deadline.get(), &QTimer::timeout, [this] { m_step(); });
    if (m_wake.get() >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_wake.get(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
        return;
    }
    TVR_LOG_WARN("TvrMainCore") << "NetworkPump | no wake-up handle (errno " << errno << "); stepping every "
                                << kFallbackIntervalMs << " ms";
    m_fallback = std::make_unique<QTimer>();
    m_fallback->setInterval(kFallbackIntervalMs);
    QObject::connect(m_fallback.get(), &QTimer::timeout, [this] { m_step(); });
    m_fallback->start();
}

NetworkPump::~NetworkPump() = default;

void NetworkPump::WakeNow() {
    if (m_wake.get() < 0)
        return;  // the fallback timer steps anyway
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(m_wake.get(), &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    // EAGAIN: the counter is full, so the handle is readable already.
}

void NetworkPump::WakeAfter(int64_t ms) {
    if (ms < 0) {
        m_deadline->stop();
        return;
    }
    m_deadline->start(static_cast<int>(ms > INT_MAX ? INT_MAX : ms));
}

void NetworkPump::OnReadable() {
    // Reset before the step: a wake-up asked for after the step has looked at
    // its work makes the handle readable again, so it is not lost.
    uint64_t count;
    ssize_t n;
    do {
        n = ::read(m_wake.get(), &count, sizeof count);
    } while (n < 0 && errno == EINTR);
    m_step();
}
