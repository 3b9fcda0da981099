#pragma once
// The end of a run without windows: the controller's endProcess hands over the
// exit code from whichever thread ends the run, and the main thread waits for
// it. A silent run needs no message loop: its work happens on the HTTP engine's
// and the controller's own threads.
//
// Threads: End from any thread, as often as it likes (the first code counts);
// Wait on one thread. m_lock guards m_code.
#include <condition_variable>
#include <mutex>
#include <optional>

class RunLatch {
public:
    void End(int code);
    // Returns the first code End was given, once it has been given.
    int Wait();

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    std::optional<int> m_code;
};
