#include "ChildReaper.h"

#include "util/Thread.h"

#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace Platform {
namespace {

// How often a child without an exit descriptor (an old kernel, no descriptor
// left) is asked whether it ended.
constexpr int kTickMs = 100;

// Epoll tags: 0 is the wake-up; a child's exit descriptor is tagged with its
// id (ids start at 1).
constexpr std::uint64_t kWakeTag = 0;

void AddToPoll(int poll, int fd, std::uint64_t tag) {
    if (poll < 0 || fd < 0)
        return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    ::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event);
}

void RemoveFromPoll(int poll, int fd) {
    if (fd < 0)
        return;
    if (poll >= 0)
        ::epoll_ctl(poll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
}

}  // namespace

ChildReaper& ChildReaper::Instance() {
    static ChildReaper* const reaper = new ChildReaper;
    return *reaper;
}

ChildReaper::ChildReaper()
    : m_poll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    AddToPoll(m_poll, m_wake, kWakeTag);
}

void ChildReaper::Adopt(pid_t pid) {
    Add(pid, nullptr);
}

ChildReaper::WatchId ChildReaper::Watch(pid_t pid, ChildSink* sink) {
    return Add(pid, sink);
}

void ChildReaper::AskAtEveryTick(bool on) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_askAtEveryTick = on;
}

ChildReaper::WatchId ChildReaper::Add(pid_t pid, ChildSink* sink) {
    Child child;
    child.pid = pid;
    child.sink = sink;

    std::lock_guard<std::mutex> hold(m_lock);
    // Readable once the child ended; without it the child is asked at every tick.
    if (!m_askAtEveryTick)
        child.exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_threadId == std::thread::id()) {
        std::thread thread = Util::startThread([this] { Run(); }, "ChildReaper");
        m_threadId = thread.get_id();
        thread.detach();
    }
    const WatchId id = m_nextId++;
    AddToPoll(m_poll, child.exitFd, id);
    m_children.emplace(id, child);
    // The thread may be waiting without a tick while this child needs one.
    if (child.exitFd < 0 && m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t wrote = ::write(m_wake, &one, sizeof one);
    }
    return id;
}

void ChildReaper::Release(WatchId id) {
    std::unique_lock<std::mutex> hold(m_lock);
    auto it = m_children.find(id);
    if (it != m_children.end())
        it->second.sink = nullptr;
    if (std::this_thread::get_id() == m_threadId)
        return;
    m_callEnded.wait(hold, [&] { return m_calling != id; });
}

void ChildReaper::Run() {
    epoll_event events[32];
    std::vector<WatchId> ticking;
    for (;;) {
        ticking.clear();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (const auto& [id, child] : m_children) {
                if (m_poll < 0 || child.exitFd < 0)
                    ticking.push_back(id);
            }
        }
        int ready = 0;
        if (m_poll >= 0) {
            ready = ::epoll_wait(m_poll, events, 32, ticking.empty() ? -1 : kTickMs);
        } else {
            ::poll(nullptr, 0, kTickMs);
        }
        for (int i = 0; i < ready; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
            } else {
                TryReap(tag);
            }
        }
        for (WatchId id : ticking)
            TryReap(id);
    }
}

void ChildReaper::TryReap(WatchId id) {
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_children.find(id);
        if (it == m_children.end())
            return;
        pid = it->second.pid;
    }
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    while (done < 0 && errno == EINTR)
        done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0)
        return;
    // done < 0 (ECHILD): the child is gone, but how it ended went with whoever
    // reaped it (another waitpid of this process, or the kernel itself while
    // SIGCHLD is ignored). That is not a failure of the child.
    int code = ChildSink::kEndUnknown;
    if (done == pid)
        code = WIFEXITED(status) ? WEXITSTATUS(status) : ChildSink::kEndedBySignal;

    ChildSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_children.find(id);
        sink = it->second.sink;
        RemoveFromPoll(m_poll, it->second.exitFd);
        m_children.erase(it);
        if (sink == nullptr)
            return;
        // Release of this watch waits from here until the call returned.
        m_calling = id;
    }
    sink->OnExit(code);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calling = 0;
    }
    m_callEnded.notify_all();
}

}  // namespace Platform
