#pragma once
// Test support (target TvrBaseTestSupport): unloading a plug-in (dlclose) on a
// thread of its own, for a test whose unload waits for what the test does
// next.
#include <atomic>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tvrtest {

class UnloadOnThread {
public:
    explicit UnloadOnThread(void* handle)
        : m_thread([this, handle] {
              m_tid = static_cast<long>(::syscall(SYS_gettid));
              ::dlclose(handle);
              m_done = true;
          }) {}
    ~UnloadOnThread() { Join(); }
    UnloadOnThread(const UnloadOnThread&) = delete;
    UnloadOnThread& operator=(const UnloadOnThread&) = delete;

    bool Done() const { return m_done.load(); }
    // The unloading thread sleeps on a lock or a condition (a futex).
    bool Waiting() const {
        const long tid = m_tid.load();
        if (tid == 0)
            return false;
        std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        syscall >> number;
        return number == SYS_futex;
    }
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<long> m_tid{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;  // last: started once the others exist
};

}  // namespace tvrtest
