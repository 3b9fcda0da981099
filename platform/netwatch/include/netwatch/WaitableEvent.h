#pragma once
// A manual-reset event that threads wait on together with other descriptors
// (an eventfd underneath): once signalled it stays signalled.
//
// Threads: signal, isSignalled and wait may be called from any thread.
#include <atomic>

namespace Util {

class WaitableEvent {
public:
    WaitableEvent();
    ~WaitableEvent();
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void signal();
    bool isSignalled() const;
    // Waits at most ms milliseconds (negative: without limit); true when signalled.
    bool wait(int ms) const;
    // Readable while signalled; for poll() beside other descriptors. -1 when the
    // event could not be made (it then never signals through the descriptor, but
    // isSignalled and wait still work).
    int fd() const { return m_fd; }

private:
    int m_fd;
    std::atomic<bool> m_signalled{false};
};

}  // namespace Util
