/*
 * Runs getaddrinfo on a detached thread so that a caller can wait for it with a time limit. The
 * state is shared, so it outlives whichever side finishes first. Take hands the result to the
 * caller. A result nobody takes is freed by the destructor, or by the thread itself when the
 * lookup ends after destruction.
 */
#include "netwatch/NameLookup.h"

#include "util/Thread.h"

#include <condition_variable>
#include <mutex>

namespace Util {

struct NameLookup::State {
    std::mutex lock;  // guards result, done and abandoned
    std::condition_variable changed;
    addrinfo* result = nullptr;
    bool done = false;
    bool abandoned = false;
};

NameLookup::NameLookup(const std::string& host, const std::string& service, const addrinfo& hints)
    : m_state(std::make_shared<State>()) {
    startThread(
        [state = m_state, host, service, hints] {
            addrinfo* found = nullptr;
            if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
                found = nullptr;
            std::lock_guard<std::mutex> hold(state->lock);
            if (state->abandoned) {
                if (found)
                    ::freeaddrinfo(found);
            } else {
                state->result = found;
            }
            state->done = true;
            state->changed.notify_all();
        },
        "NameLookup")
        .detach();
}

NameLookup::~NameLookup() {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->abandoned = true;
    // Found but never taken.
    if (m_state->result)
        ::freeaddrinfo(m_state->result);
    m_state->result = nullptr;
}

bool NameLookup::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(m_state->lock);
    // True only when the lookup has finished within the limit; a failed lookup also counts as
    // done, with a null result.
    return m_state->changed.wait_for(hold, limit, [&] { return m_state->done; });
}

addrinfo* NameLookup::Take() {
    std::lock_guard<std::mutex> hold(m_state->lock);
    // Null before the lookup ends, after a failure, or on a second call; the caller must free a
    // non-null result with freeaddrinfo.
    addrinfo* found = m_state->result;
    m_state->result = nullptr;
    return found;
}

}  // namespace Util
