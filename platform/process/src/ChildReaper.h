#pragma once
// The reaper of the children that no caller waits for: the detached ones and
// the watched ones. One thread reaps each child as soon as it ends and tells a
// watched child's end to its sink.
//
// The thread runs for the rest of the process, so its code must stay mapped: a
// program links this file in, and every shared module (a plug-in, a library of
// the program folder) takes it from libTvrChildReaper.so, which is never
// unloaded (linked with -z nodelete). A plug-in that starts a child and is
// unloaded before the child ends thus leaves no thread in its own code; what
// the reaper calls back into the plug-in (a ChildSink) is released before the
// plug-in's code goes (ProcessSpawner's watched children do that).
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace Platform {

// What the reaper passes on of one watched child. Called on the reaper's
// thread only, once, and never once ChildReaper::Release of it has returned.
// The call must not block for long: every child waits for it.
class ChildSink {
public:
    // The child was reaped: code is its exit code, kEndedBySignal when a signal
    // ended it, or kEndUnknown when its end could not be read (something else
    // reaped it first, or the process ignores SIGCHLD and the kernel did).
    virtual void OnExit(int code) = 0;

    static constexpr int kEndedBySignal = -1;
    static constexpr int kEndUnknown = -2;

protected:
    ~ChildSink() = default;
};

// Visible from the shared library whatever the module's default visibility.
class __attribute__((visibility("default"))) ChildReaper {
public:
    using WatchId = std::uint64_t;

    // The one reaper of this process (of this program, for a program's own
    // children). Never destroyed: a child may end while the program's statics
    // are destroyed at its exit.
    static ChildReaper& Instance();

    // Reaps pid, a child of this process, once it ends.
    void Adopt(pid_t pid);

    // Reaps pid once it ends and then tells sink how it ended.
    WatchId Watch(pid_t pid, ChildSink* sink);

    // Detaches the sink of a watch: once this returns, it is never called
    // (a call in progress on the reaper's thread has returned; from inside
    // such a call this does not wait). The child is still reaped. Harmless
    // for a watch that ended.
    void Release(WatchId id);

    // For tests: children added while this is on get no exit descriptor, as
    // on a kernel without pidfd_open, and are asked at every tick instead.
    void AskAtEveryTick(bool on);

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    struct Child {
        pid_t pid = -1;
        int exitFd = -1;            // readable once the child ended (a pidfd); -1: asked at every tick
        ChildSink* sink = nullptr;  // null once released or told the end
    };

    ChildReaper();
    ~ChildReaper() = default;

    WatchId Add(pid_t pid, ChildSink* sink);
    // The thread's body: waits for ends, forever.
    void Run();
    // Reaps the child when it ended, tells its sink and forgets it.
    void TryReap(WatchId id);

    const int m_poll;  // epoll set: each exitFd (tagged with its id), and m_wake
    const int m_wake;  // eventfd: a child was added

    // Guards m_children, m_nextId, m_calling, m_askAtEveryTick and the
    // thread's start. Held only for short table work, never across a sink's
    // call or a wait for a child.
    std::mutex m_lock;
    std::condition_variable m_callEnded;  // m_calling changed
    std::map<WatchId, Child> m_children;
    WatchId m_nextId = 1;
    WatchId m_calling = 0;  // the watch whose sink the thread is calling, 0 for none
    bool m_askAtEveryTick = false;
    // Started with the first child; detached, as the reaper is never destroyed
    // and its code never unmapped.
    std::thread::id m_threadId;
};

}  // namespace Platform
