#include "QueuePump.h"

#include "util/Log.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

QueuePump::QueuePump(IAPP_msgqueue::IMsgQueue& queue) : m_queue(queue), m_handle(queue.getHandle()) {
    if (m_handle >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_handle, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
        return;
    }
    TVR_LOG_WARN("TvrMainCore") << "QueuePump | the queue has no handle; it is drained every " << kFallbackIntervalMs
                                << " ms";
    m_fallback = std::make_unique<QTimer>();
    m_fallback->setInterval(kFallbackIntervalMs);
    QObject::connect(m_fallback.get(), &QTimer::timeout, [this] { Drain(); });
    m_fallback->start();
}

QueuePump::~QueuePump() = default;

void QueuePump::Drain() {
    while (m_queue.CallMsgQueue(1) > 0) {
    }
}

void QueuePump::OnReadable() {
    // Reset before draining: a push that lands after the drain's last take
    // makes the handle readable again, so no message is left behind unwoken.
    uint64_t pushes;
    ssize_t n;
    do {
        n = ::read(m_handle, &pushes, sizeof pushes);
    } while (n < 0 && errno == EINTR);
    Drain();
}
