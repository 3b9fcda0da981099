#pragma once
// The reaper of the children that no caller waits for: the detached ones and
// the watched ones. One thread reaps each child as soon as it ends and reads a
// watched child's output pipe until no process holds it any more.
//
// The thread runs for the rest of the process, so its code must stay mapped: a
// program links this file in, and every shared module (a plug-in, a library of
// the program folder) takes it from libTvrChildReaper.so, which is never
// unloaded (linked with -z nodelete). A plug-in that starts a child and is
// unloaded before the child ends thus leaves no thread in its own code; what
// the reaper calls back into the plug-in (a ChildSink) is released before the
// plug-in's code goes (ProcessSpawner's watched children do that).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace Platform {

// What the reaper passes on of one watched child. Called on the reaper's
// thread only, one call at a time, and never once ChildReaper::Release of it
// has returned. A call must not block for long: every child waits for it.
class ChildSink {
public:
    // Bytes of the child's output, in order, up to the child's end.
    virtual void OnOutput(const char* data, size_t size) = 0;
    // The child was reaped, after what its pipe held then was passed on; code
    // is its exit code, or -1 when a signal ended it. The last call.
    virtual void OnExit(int code) = 0;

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

    // Reaps pid once it ends and reads outputFd (taken over; the read end of
    // the child's output) as long as any process keeps its write end open:
    // sink gets what arrives before the child's end, then its exit code. What
    // arrives later (from a program the child left running, such as the
    // browser xdg-open started) is read and dropped, so that program's writes
    // neither fail nor block while this process runs.
    WatchId Watch(pid_t pid, int outputFd, ChildSink* sink);

    // Detaches the sink of a watch: once this returns, it is never called
    // again (a call in progress on the reaper's thread has returned; from
    // inside such a call this does not wait). The child is still reaped and
    // its output still drained. Harmless for a watch that ended.
    void Release(WatchId id);

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    struct Child {
        pid_t pid = -1;
        int exitFd = -1;    // readable once the child ended (a pidfd); -1: asked at every tick
        int outputFd = -1;  // the output pipe's read end, -1 when none or closed
        ChildSink* sink = nullptr;  // null once released or told the exit
        bool reaped = false;
    };

    ChildReaper();
    ~ChildReaper() = default;

    WatchId Add(pid_t pid, int outputFd, ChildSink* sink);
    // The thread's body: waits for ends and output, forever.
    void Run();
    // Reads what outputFd holds now, in at most `reads` reads; closes it at
    // its end.
    void ReadOutput(WatchId id, int reads);
    // Reaps the child when it ended.
    void TryReap(WatchId id);
    // Calls the watch's sink, unless released, with m_calling set meanwhile;
    // the last call detaches it first.
    template <typename Call>
    void Tell(WatchId id, bool last, Call call);
    // Forgets a reaped child whose pipe is closed. m_lock held.
    void ForgetIfDone(std::map<WatchId, Child>::iterator it);

    const int m_poll;  // epoll set: each exitFd and outputFd, and m_wake
    const int m_wake;  // eventfd: a child was added

    // Guards m_children, m_nextId, m_calling and the thread's start. Held
    // only for short table work, never across a sink's call or a wait for a
    // child.
    std::mutex m_lock;
    std::condition_variable m_callEnded;  // m_calling changed
    std::map<WatchId, Child> m_children;
    WatchId m_nextId = 1;
    WatchId m_calling = 0;  // the watch whose sink the thread is calling, 0 for none
    // Started with the first child; detached, as the reaper is never destroyed
    // and its code never unmapped.
    std::thread::id m_threadId;
};

}  // namespace Platform
