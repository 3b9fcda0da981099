#include "util/Thread.h"

#include "util/SignalStack.h"

#include <chrono>

namespace Util {

bool Condition::wait(Mutex& mutex, unsigned int ms) {
    if (ms == 0) {
        m_cond.wait(mutex);
        return true;
    }
    return m_cond.wait_for(mutex, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
}

void Condition::signal() { m_cond.notify_one(); }
void Condition::broadcast() { m_cond.notify_all(); }

std::thread startThread(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        SignalStack stack;
        body();
    });
}

ThreadIf::~ThreadIf() {
    shutdown();
    join();
}

void ThreadIf::run() {
    if (m_thread.joinable())
        return;
    m_shutdown = false;
    m_running = true;
    m_thread = startThread([this] {
        thread();
        m_running = false;
    });
}

void ThreadIf::shutdown() { m_shutdown = true; }

void ThreadIf::join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void ThreadIf::sleep(unsigned int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace Util
