#pragma once
// SignalStack: an alternate signal stack for the calling thread, for as long as
// the object lives. A fatal-signal handler that runs on it still works when the
// thread's own stack is used up (a stack overflow), so the crash report is
// written on every thread. Every thread the client starts gets one through
// Util::startThread (or ThreadIf); a thread started otherwise makes one at the
// top of its body.
//
// Thread safety: made and destroyed on the thread it serves, never moved.
#include <cstddef>

namespace Util {

class SignalStack {
public:
    // Installs a stack of kSize bytes (with a guard page below it) unless the
    // thread already has one, which then stays in place.
    SignalStack();
    // Removes and frees the stack this object installed.
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

    // True when the thread has an alternate stack (this one or an earlier one).
    bool active() const { return m_active; }

    static constexpr size_t kSize = 128 * 1024;

private:
    void* m_mapping = nullptr;  // guard page plus stack, when this object installed it
    size_t m_mappingSize = 0;
    bool m_active = false;
};

}  // namespace Util
