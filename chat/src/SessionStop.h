#pragma once
// SessionStop: the stop request of one chat session. Besides the flag it owns a
// descriptor that turns readable when the flag is raised, so the session thread
// sleeps in poll() on its socket and this descriptor together and wakes at once
// for either, instead of waking on a clock to look at the flag.
//
// Threads: Raise from any thread, any number of times; Raised and Descriptor
// from any thread. A raised stop stays raised: one object serves one session.
#include <atomic>

class SessionStop {
public:
    // Throws std::system_error when the descriptor cannot be made.
    SessionStop();
    ~SessionStop();
    SessionStop(const SessionStop&) = delete;
    SessionStop& operator=(const SessionStop&) = delete;

    void Raise();
    bool Raised() const { return m_raised.load(); }
    // Readable (POLLIN) from the first Raise on; nobody reads it.
    int Descriptor() const { return m_event; }

private:
    std::atomic<bool> m_raised{false};
    int m_event = -1;  // an eventfd
};
