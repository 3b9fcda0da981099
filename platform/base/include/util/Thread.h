#pragma once
// Locks, conditions and the thread base class of the utility library.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

namespace Util {

// A re-entrant lock: the owning thread may lock it again (each lock needs its unlock).
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Scoped holder of a Util::Mutex.
class Lock {
public:
    explicit Lock(Mutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~Lock() { m_mutex.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    Mutex& m_mutex;
};

// Waits on a Util::Mutex that the caller holds (once).
class Condition {
public:
    // Waits for a signal, at most ms milliseconds (0: without limit). Returns false on time-out.
    bool wait(Mutex& mutex, unsigned int ms = 0);
    void signal();
    void broadcast();

private:
    std::condition_variable_any m_cond;
};

// Starts a thread of the client that runs body with an alternate signal stack
// (SignalStack), so that a stack overflow on it still leaves a crash report.
// A name not empty becomes the thread's name for the system (its first 15
// bytes: /proc/PID/task/TID/comm, debuggers), so that the threads of a running
// client can be told apart; otherwise it keeps the program's name.
// Throws std::system_error as std::thread does.
std::thread startThread(std::function<void()> body, std::string name = {});

// A thread name made of a class's name, without its namespaces (a thread
// running an object of that class).
std::string threadNameOf(const std::type_info& type);

// Base of the client's threads. run() starts the thread (through startThread,
// named after the most derived class), which calls thread();
// the body loops until isShutdown(). A derived class calls shutdown() and join()
// in its destructor, before its members go; this destructor joins as a last resort.
class ThreadIf {
public:
    ThreadIf() = default;
    virtual ~ThreadIf();
    ThreadIf(const ThreadIf&) = delete;
    ThreadIf& operator=(const ThreadIf&) = delete;

    // Starts the thread; does nothing when it already runs.
    virtual void run();
    // Raises the stop flag; the body sees it through isShutdown().
    virtual void shutdown();
    // Waits for the thread to end; harmless when it never ran or already ended.
    void join();
    bool isShutdown() const { return m_shutdown.load(); }
    bool isRunning() const { return m_running.load(); }
    static void sleep(unsigned int ms);

protected:
    // The thread's body.
    virtual void thread() = 0;

private:
    std::thread m_thread;
    std::atomic<bool> m_shutdown{false};
    std::atomic<bool> m_running{false};
};

}  // namespace Util
