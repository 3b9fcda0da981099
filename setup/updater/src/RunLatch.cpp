/*
 * End keeps only the first code and wakes the waiter; Wait blocks until a code exists.
 */
#include "RunLatch.h"

void RunLatch::End(int code) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_code)
            return;
        m_code = code;
    }
    m_ended.notify_all();
}

int RunLatch::Wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_ended.wait(hold, [this] { return m_code.has_value(); });
    return *m_code;
}
