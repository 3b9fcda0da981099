#include "ChildReaper.h"

#include "util/Thread.h"

#include <cerrno>
#include <fcntl.h>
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
// Reads of one pipe per turn: a program that writes without pause takes no
// more than this from the other children's turn.
constexpr int kReadsPerTurn = 16;
// Enough reads for everything a pipe can hold (its default size).
constexpr int kReadsForAll = 64 * 1024 / 4096 + 1;

// Epoll tags: 0 is the wake-up; a child's exit descriptor is 2 * id and its
// output 2 * id + 1 (ids start at 1).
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
    Add(pid, -1, nullptr);
}

ChildReaper::WatchId ChildReaper::Watch(pid_t pid, int outputFd, ChildSink* sink) {
    return Add(pid, outputFd, sink);
}

ChildReaper::WatchId ChildReaper::Add(pid_t pid, int outputFd, ChildSink* sink) {
    Child child;
    child.pid = pid;
    // Readable once the child ended; without it the child is asked at every tick.
    child.exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    child.outputFd = outputFd;
    child.sink = sink;
    if (outputFd >= 0)
        ::fcntl(outputFd, F_SETFL, ::fcntl(outputFd, F_GETFL) | O_NONBLOCK);

    std::lock_guard<std::mutex> hold(m_lock);
    if (m_threadId == std::thread::id()) {
        std::thread thread = Util::startThread([this] { Run(); }, "ChildReaper");
        m_threadId = thread.get_id();
        thread.detach();
    }
    const WatchId id = m_nextId++;
    AddToPoll(m_poll, child.exitFd, 2 * id);
    AddToPoll(m_poll, child.outputFd, 2 * id + 1);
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
                if (m_poll < 0 || (!child.reaped && child.exitFd < 0))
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
            } else if (tag % 2 == 1) {
                ReadOutput(tag / 2, kReadsPerTurn);
            } else {
                TryReap(tag / 2);
            }
        }
        for (WatchId id : ticking) {
            TryReap(id);
            if (m_poll < 0)
                ReadOutput(id, kReadsPerTurn);
        }
    }
}

void ChildReaper::ReadOutput(WatchId id, int reads) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_children.find(id);
        if (it == m_children.end() || it->second.outputFd < 0)
            return;
        // Only this thread closes it, so it stays open while unlocked.
        fd = it->second.outputFd;
    }
    char buffer[4096];
    for (int i = 0; i < reads; ++i) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0) {
            Tell(id, false, [&](ChildSink& sink) { sink.OnOutput(buffer, static_cast<size_t>(got)); });
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Every writer closed it (or it failed): nothing more will come.
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_children.find(id);
        RemoveFromPoll(m_poll, fd);
        it->second.outputFd = -1;
        ForgetIfDone(it);
        return;
    }
}

void ChildReaper::TryReap(WatchId id) {
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_children.find(id);
        if (it == m_children.end() || it->second.reaped)
            return;
        pid = it->second.pid;
    }
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    while (done < 0 && errno == EINTR)
        done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0)
        return;
    // done < 0: someone else reaped it (ECHILD); it is gone all the same.
    const int code = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // What the child wrote before it ended is in its pipe already.
    ReadOutput(id, kReadsForAll);
    Tell(id, true, [code](ChildSink& sink) { sink.OnExit(code); });
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_children.find(id);
    it->second.reaped = true;
    if (it->second.exitFd >= 0)
        RemoveFromPoll(m_poll, it->second.exitFd);
    it->second.exitFd = -1;
    ForgetIfDone(it);
}

template <typename Call>
void ChildReaper::Tell(WatchId id, bool last, Call call) {
    ChildSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_children.find(id);
        if (it == m_children.end() || it->second.sink == nullptr)
            return;
        sink = it->second.sink;
        if (last)
            it->second.sink = nullptr;
        m_calling = id;
    }
    call(*sink);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calling = 0;
    }
    m_callEnded.notify_all();
}

void ChildReaper::ForgetIfDone(std::map<WatchId, Child>::iterator it) {
    if (it->second.reaped && it->second.outputFd < 0)
        m_children.erase(it);
}

}  // namespace Platform
