#include "comm/MsgQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "MsgRelease.h"
#include "util/Log.h"

namespace IAPP_msgqueue {

namespace {

// Signals the readiness handle. EAGAIN (the counter is full) leaves it readable,
// which is all a waiter needs.
void SignalHandle(int fd) {
    if (fd < 0)
        return;
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

}  // namespace

// The queue is two lists: incoming, where pushes append, and ready, from which
// the draining thread takes. When ready runs empty the drain swaps the whole of
// incoming over in one step, so pushes contend with the drain once per batch
// instead of once per message. ready always holds the older records; a front
// insertion goes to the front of ready.
//
// Each lock starts a cache line of its own, with what it guards after it. The
// producers write the line of lock at every push; with ready's list on that
// line too, every take of the drain waited for it to come back from a producer.
struct CMsgQueue::Impl {
    // Guards ready. Taken before lock when both are needed.
    alignas(64) std::mutex readyLock;
    std::deque<TMSGDATA*> ready;  // owned records, oldest first

    // Guards incoming and eventFd, and serialises Stop and Start. Held only to
    // link or unlink records: the accept call runs before it is taken, so a
    // push from inside that call needs no re-entrant lock.
    alignas(64) std::mutex lock;
    std::deque<TMSGDATA*> incoming;  // owned records, oldest first, all newer than ready's
    std::atomic<size_t> incomingSize{0};  // incoming.size(), written under lock, read without it
    std::atomic<bool> stopped{false};
    int eventFd = -1;  // made by getHandle; closed by the destructor

    // Guards callbacks only; never held while a callback runs, and never
    // together with lock.
    alignas(64) std::mutex callbackLock;
    std::vector<IMsgCallBack*> callbacks;  // ascending by address, each once; not owned
};

CMsgQueue::CMsgQueue() : m_impl(std::make_unique<Impl>()) {}

CMsgQueue::~CMsgQueue() {
    RemoveAll(false);
    {
        std::lock_guard<std::mutex> g(m_impl->callbackLock);
        m_impl->callbacks.clear();
    }
    if (m_impl->eventFd >= 0)
        ::close(m_impl->eventFd);
}

int CMsgQueue::Insert(TMSGDATA* msg, bool atFront) {
    // Refused only by a queue stopped before this push began (Stop stores the
    // flag before it returns). Otherwise the record is accepted before it is
    // linked, outside the lock, so nobody can dispatch or release it before its
    // accept call, and the lock is held just for the link.
    if (m_impl->stopped.load())
        return 0;
    if (msg->paramCallBack)
        msg->paramCallBack(msg->hcode, msg->param0, msg->param1, msg->param2, msg->param3, true, msg->cbContext);
    int fd;
    try {
        if (atFront) {
            std::lock_guard<std::mutex> r(m_impl->readyLock);
            m_impl->ready.push_front(msg);
        }
        std::lock_guard<std::mutex> g(m_impl->lock);
        if (!atFront) {
            m_impl->incoming.push_back(msg);
            m_impl->incomingSize.store(m_impl->incoming.size(), std::memory_order_relaxed);
        }
        fd = m_impl->eventFd;
    } catch (const std::bad_alloc&) {
        // Accepted but not linked: released at once, as a dropped message is.
        TVR_LOG_ERR("TvrComm") << "CMsgQueue::Insert | no memory, message " << msg->hcode << " dropped";
        ReleaseUnqueued(msg);
        return 1;
    }
    SignalHandle(fd);
    return 1;
}

int CMsgQueue::Push(TMSGDATA* msg) {
    return msg ? Insert(msg, false) : 0;
}

int CMsgQueue::Front(TMSGDATA* msg) {
    return msg ? Insert(msg, true) : 0;
}

int CMsgQueue::Push(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                    MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) {
    auto* msg = new (std::nothrow)
        TMSGDATA{hcode, param0, param1, param2, param3, cbContext, levelRange, paramCallBack};
    if (!msg)
        return 0;
    if (Insert(msg, false))
        return 1;
    delete msg;  // refused: no callback, the poster keeps its parameters
    return 0;
}

int CMsgQueue::Front(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                     MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) {
    auto* msg = new (std::nothrow)
        TMSGDATA{hcode, param0, param1, param2, param3, cbContext, levelRange, paramCallBack};
    if (!msg)
        return 0;
    if (Insert(msg, true))
        return 1;
    delete msg;
    return 0;
}

int CMsgQueue::Pop(TMSGDATA* msg) {
    std::lock_guard<std::mutex> r(m_impl->readyLock);
    auto& ready = m_impl->ready;
    if (auto it = std::find(ready.begin(), ready.end(), msg); it != ready.end()) {
        ready.erase(it);
        return 1;
    }
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto& q = m_impl->incoming;
    auto it = std::find(q.begin(), q.end(), msg);
    if (it == q.end())
        return 0;
    q.erase(it);
    m_impl->incomingSize.store(q.size(), std::memory_order_relaxed);
    return 1;
}

void CMsgQueue::RemoveAll(bool dispatch) {
    std::deque<TMSGDATA*> taken;
    {
        std::lock_guard<std::mutex> r(m_impl->readyLock);
        std::lock_guard<std::mutex> g(m_impl->lock);
        taken.swap(m_impl->ready);
        taken.insert(taken.end(), m_impl->incoming.begin(), m_impl->incoming.end());
        m_impl->incoming.clear();
        m_impl->incomingSize.store(0, std::memory_order_relaxed);
    }
    for (TMSGDATA* msg : taken) {
        if (dispatch)
            Dispatch(msg);
        ReleaseUnqueued(msg);
    }
}

void CMsgQueue::AddCallBack(IMsgCallBack* callback) {
    if (!callback)
        return;
    std::lock_guard<std::mutex> g(m_impl->callbackLock);
    auto& cbs = m_impl->callbacks;
    auto it = std::lower_bound(cbs.begin(), cbs.end(), callback, std::less<IMsgCallBack*>());
    if (it == cbs.end() || *it != callback)
        cbs.insert(it, callback);
}

void CMsgQueue::RemoveCallBack(IMsgCallBack* callback) {
    std::lock_guard<std::mutex> g(m_impl->callbackLock);
    auto& cbs = m_impl->callbacks;
    auto it = std::lower_bound(cbs.begin(), cbs.end(), callback, std::less<IMsgCallBack*>());
    if (it != cbs.end() && *it == callback)
        cbs.erase(it);
}

int CMsgQueue::CallMsgQueue(int count) {
    const size_t want = count <= 0 ? 1 : static_cast<size_t>(count);
    TMSGDATA* single = nullptr;  // the common case, taken without allocating
    std::vector<TMSGDATA*> several;
    int left;
    {
        std::lock_guard<std::mutex> r(m_impl->readyLock);
        auto& q = m_impl->ready;
        if (q.size() < want && m_impl->incomingSize.load(std::memory_order_relaxed) > 0) {
            std::lock_guard<std::mutex> g(m_impl->lock);
            if (q.empty()) {
                q.swap(m_impl->incoming);
            } else {
                q.insert(q.end(), m_impl->incoming.begin(), m_impl->incoming.end());
                m_impl->incoming.clear();
            }
            m_impl->incomingSize.store(0, std::memory_order_relaxed);
        }
        const size_t n = std::min(want, q.size());
        if (n == 1) {
            single = q.front();
            q.pop_front();
        } else if (n > 1) {
            several.assign(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
            q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
        }
        left = static_cast<int>(
            std::min<size_t>(q.size() + m_impl->incomingSize.load(std::memory_order_relaxed), INT32_MAX));
    }
    if (single) {
        Dispatch(single);
        ReleaseUnqueued(single);
    }
    for (TMSGDATA* msg : several) {
        Dispatch(msg);
        ReleaseUnqueued(msg);
    }
    return left;
}

// Calls the callbacks in ascending address order. The set is consulted afresh
// for each callback, so one removed meanwhile (by another callback, or by itself)
// is never called after its removal. Callbacks are not added while the queue
// dispatches, so once the last one has been called nothing is left to look up
// (with one callback, one look-up per message).
void CMsgQueue::Dispatch(const TMSGDATA* msg) {
    IMsgCallBack* last = nullptr;
    for (bool first = true, more = true; more; first = false) {
        IMsgCallBack* next;
        {
            std::lock_guard<std::mutex> g(m_impl->callbackLock);
            auto& cbs = m_impl->callbacks;
            auto it = first ? cbs.begin()
                            : std::upper_bound(cbs.begin(), cbs.end(), last, std::less<IMsgCallBack*>());
            if (it == cbs.end())
                return;
            next = *it;
            more = it + 1 != cbs.end();
        }
        try {
            next->OnMsg(msg);
        } catch (const std::exception& e) {
            TVR_LOG_ERR("TvrComm") << "CMsgQueue::Dispatch | message " << msg->hcode
                                   << " callback failed: " << e.what();
        } catch (...) {
            TVR_LOG_ERR("TvrComm") << "CMsgQueue::Dispatch | message " << msg->hcode
                                   << " callback failed";
        }
        last = next;
    }
}

void CMsgQueue::Stop() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->stopped = true;
}

void CMsgQueue::Start() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->stopped = false;
}

MsgQueueHandle CMsgQueue::getHandle() {
    std::lock_guard<std::mutex> r(m_impl->readyLock);
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (m_impl->eventFd < 0) {
        const bool queued = !m_impl->incoming.empty() || !m_impl->ready.empty();
        m_impl->eventFd = ::eventfd(queued ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_impl->eventFd < 0)
            TVR_LOG_ERR("TvrComm") << "CMsgQueue::getHandle | eventfd failed, errno " << errno;
    }
    return m_impl->eventFd;
}

std::unique_ptr<CMsgQueue> CreateMsgQueue() {
    return std::make_unique<CMsgQueue>();
}

}  // namespace IAPP_msgqueue
