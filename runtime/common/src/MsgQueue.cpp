#include "comm/MsgQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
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

struct CMsgQueue::Impl {
    // Guards queue, stopped and eventFd. Re-entrant, so that a parameter
    // callback's accept call, which runs under it, may push again.
    std::recursive_mutex lock;
    std::deque<TMSGDATA*> queue;  // owned records, oldest first
    bool stopped = false;
    int eventFd = -1;  // made by getHandle; closed by the destructor

    // Guards callbacks only; never held while a callback runs, and never
    // together with lock.
    std::mutex callbackLock;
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
    int fd;
    {
        std::lock_guard<std::recursive_mutex> g(m_impl->lock);
        if (m_impl->stopped)
            return 0;
        try {
            if (atFront)
                m_impl->queue.push_front(msg);
            else
                m_impl->queue.push_back(msg);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        // Nobody can take the record before the lock is released, so accepting
        // it after linking it is the same to every observer, and the link cannot
        // fail after the accept call.
        if (msg->paramCallBack)
            msg->paramCallBack(msg->hcode, msg->param0, msg->param1, msg->param2, msg->param3, true,
                               msg->cbContext);
        fd = m_impl->eventFd;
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
    std::lock_guard<std::recursive_mutex> g(m_impl->lock);
    auto& q = m_impl->queue;
    auto it = std::find(q.begin(), q.end(), msg);
    if (it == q.end())
        return 0;
    q.erase(it);
    return 1;
}

void CMsgQueue::RemoveAll(bool dispatch) {
    std::deque<TMSGDATA*> taken;
    {
        std::lock_guard<std::recursive_mutex> g(m_impl->lock);
        taken.swap(m_impl->queue);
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
        std::lock_guard<std::recursive_mutex> g(m_impl->lock);
        auto& q = m_impl->queue;
        const size_t n = std::min(want, q.size());
        if (n == 1) {
            single = q.front();
            q.pop_front();
        } else if (n > 1) {
            several.assign(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
            q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
        }
        left = static_cast<int>(std::min<size_t>(q.size(), INT32_MAX));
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
// is never called after its removal.
void CMsgQueue::Dispatch(const TMSGDATA* msg) {
    IMsgCallBack* last = nullptr;
    for (bool first = true;; first = false) {
        IMsgCallBack* next;
        {
            std::lock_guard<std::mutex> g(m_impl->callbackLock);
            auto& cbs = m_impl->callbacks;
            auto it = first ? cbs.begin()
                            : std::upper_bound(cbs.begin(), cbs.end(), last, std::less<IMsgCallBack*>());
            if (it == cbs.end())
                return;
            next = *it;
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
    std::lock_guard<std::recursive_mutex> g(m_impl->lock);
    m_impl->stopped = true;
}

void CMsgQueue::Start() {
    std::lock_guard<std::recursive_mutex> g(m_impl->lock);
    m_impl->stopped = false;
}

MsgQueueHandle CMsgQueue::getHandle() {
    std::lock_guard<std::recursive_mutex> g(m_impl->lock);
    if (m_impl->eventFd < 0) {
        m_impl->eventFd = ::eventfd(m_impl->queue.empty() ? 0 : 1, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_impl->eventFd < 0)
            TVR_LOG_ERR("TvrComm") << "CMsgQueue::getHandle | eventfd failed, errno " << errno;
    }
    return m_impl->eventFd;
}

std::unique_ptr<CMsgQueue> CreateMsgQueue() {
    return std::make_unique<CMsgQueue>();
}

}  // namespace IAPP_msgqueue
