#pragma once
// Util::Callback: how a platform library tells its user that something
// happened. One listener at most: the user sets it (any callable with the
// signature, e.g. std::bind_front(&Listener::member, this)) and clears it
// before the listener dies; the owner calls the callback, which does nothing
// while no listener is set.
//
// Threads: no lock. The owner says on which thread it calls; its user sets and
// clears the listener on that thread. A listener may set or clear the callback
// that is calling it: the running call ends on the listener it began with.
#include <functional>
#include <utility>

namespace Util {

template <class Signature>
class Callback;

template <class... Args>
class Callback<void(Args...)> {
public:
    using Listener = std::function<void(Args...)>;

    void set(Listener listener) { m_listener = std::move(listener); }
    void clear() { m_listener = nullptr; }
    explicit operator bool() const { return static_cast<bool>(m_listener); }

    void operator()(Args... args) const {
        if (!m_listener)
            return;
        // A copy, so that the listener may replace or clear m_listener.
        const Listener listener = m_listener;
        listener(std::forward<Args>(args)...);
    }

private:
    Listener m_listener;
};

}  // namespace Util
