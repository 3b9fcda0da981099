#pragma once
// Drains the process-wide message queue on the user-interface thread as soon
// as something is pushed: the queue's readiness handle wakes this thread's
// event loop, so an idle client is not woken while nothing is posted.
//
// Thread contract: made, used and destroyed on the thread whose loop drains the
// queue (the user-interface thread), which needs a Qt event dispatcher; the
// queue outlives the pump.
#include "IMsgQueue.h"

#include <memory>

class QSocketNotifier;
class QTimer;

class QueuePump {
public:
    // Interval of the polling timer used only when the queue has no handle.
    static constexpr int kFallbackIntervalMs = 50;

    explicit QueuePump(IAPP_msgqueue::IMsgQueue& queue);
    QueuePump(const QueuePump&) = delete;
    QueuePump& operator=(const QueuePump&) = delete;
    ~QueuePump();

    // Dispatches one message at a time until none is left, oldest first.
    void Drain();

private:
    void OnReadable();

    IAPP_msgqueue::IMsgQueue& m_queue;
    int m_handle = -1;  // the queue's; not closed here
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
};
