/*
 * Thread helpers over the standard library. startThread names the new thread, then runs its body
 * with a SignalStack alive for the whole call. ThreadIf runs its thread() on one such thread named
 * after the object's dynamic type. m_shutdown and m_running are the flags that thread and its
 * owner share. The destructor asks for shutdown and then joins.
 */
#include "util/Thread.h"

#include "util/SignalStack.h"

#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <pthread.h>

namespace Util {

bool Condition::wait(Mutex& mutex, unsigned int ms) {
    if (ms == 0) {
        // A wait of 0 means no time limit; the result is then always true.
        m_cond.wait(mutex);
        return true;
    }
    // True when woken before the time ran out; a spurious wakeup also counts as woken.
    return m_cond.wait_for(mutex, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
}

void Condition::signal() { m_cond.notify_one(); }
void Condition::broadcast() { m_cond.notify_all(); }

std::thread startThread(std::function<void()> body, std::string name) {
    return std::thread([body = std::move(body), name = std::move(name)] {
        if (!name.empty())
            ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        SignalStack stack;
        body();
    });
}

std::string threadNameOf(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    // If demangling fails, the raw type name is used as it stands.
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    const size_t scope = name.rfind("::");
    // Only the last scope is kept, so "Util::Worker" gives "Worker".
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

ThreadIf::~ThreadIf() {
    shutdown();
    join();
}

void ThreadIf::run() {
    // A thread that has not been joined blocks a second start, even after its body has returned.
    if (m_thread.joinable())
        return;
    m_shutdown = false;
    m_running = true;
    m_thread = startThread(
        [this] {
            thread();
            // Cleared only after thread() returns, so m_running stays true for the whole body.
            m_running = false;
        },
        threadNameOf(typeid(*this)));
}

void ThreadIf::shutdown() { m_shutdown = true; }

void ThreadIf::join() {
    // A thread cannot join itself, so join called from its own thread returns without waiting.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void ThreadIf::sleep(unsigned int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace Util
