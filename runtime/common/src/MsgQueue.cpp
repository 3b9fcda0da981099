#include "comm/MsgQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// The queue is two lists: incoming, onto which pushes link their records
// without a lock, and ready, from which the draining thread takes. A thread that
// holds readyLock takes the whole of incoming over in one exchange and appends it,
// oldest first, to ready, so ready always holds the older records and a front
// insertion goes to the front of ready. Every operation that reads or changes the
// queue as a whole (drain, pop, removal) first takes incoming over, so what it
// sees is every record pushed before it began.
//
// A record's layout is fixed (it crosses library boundaries), so its place in
// either list is a Link beside it, made by the pushing thread and freed by the
// thread that ends the record. A record the queue makes from values is
// allocated together with its link (one allocation per message, a Made); a
// record the caller passed in gets a link of its own.
struct CMsgQueue::Link {
    TMSGDATA* msg;
    Link* next;
    bool made;  // this is the link of a Made
};

namespace {
struct Made : CMsgQueue::Link {
    TMSGDATA data;
};
}  // namespace

// Each part starts a cache line of its own: incoming is written by every push,
// the flags only read by them, ready only touched by the drain.
struct CMsgQueue::Impl {
    // Pushed records, newest first. Producers link with one compare-and-swap;
    // only a holder of readyLock takes links off (the whole list at once), so a
    // producer never reads a link another thread may free.
    alignas(64) std::atomic<Link*> incoming{nullptr};

    alignas(64) std::atomic<bool> stopped{false};
    std::atomic<int> eventFd{-1};  // made by getHandle under readyLock; closed by the destructor

    // Guards ready and the making of eventFd.
    alignas(64) std::mutex readyLock;
    Link* readyHead = nullptr;  // owned records, oldest first, all older than incoming's
    Link* readyTail = nullptr;
    size_t readySize = 0;

    // Guards callbacks only; never held while a callback runs, and never
    // together with readyLock.
    alignas(64) std::mutex callbackLock;
    std::vector<IMsgCallBack*> callbacks;  // ascending by address, each once; not owned

    // readyLock held: appends every pushed record to ready, oldest first.
    void TakeIncoming() {
        if (!incoming.load(std::memory_order_relaxed))
            return;
        Link* newest = incoming.exchange(nullptr, std::memory_order_acquire);
        Link* oldest = nullptr;
        Link* const last = newest;
        size_t n = 0;
        while (newest) {
            Link* older = newest->next;
            newest->next = oldest;
            oldest = newest;
            newest = older;
            ++n;
        }
        if (!oldest)
            return;
        if (readyTail)
            readyTail->next = oldest;
        else
            readyHead = oldest;
        readyTail = last;
        readySize += n;
    }

    // readyLock held: unlinks up to n links from the front of ready, in order.
    Link* TakeReady(size_t n) {
        Link* first = readyHead;
        Link* end = nullptr;
        for (Link* l = readyHead; l && n > 0; l = l->next, --n) {
            end = l;
            --readySize;
        }
        if (!end)
            return nullptr;
        readyHead = end->next;
        if (!readyHead)
            readyTail = nullptr;
        end->next = nullptr;
        return first;
    }
};

CMsgQueue::CMsgQueue() : m_impl(std::make_unique<Impl>()) {}

CMsgQueue::~CMsgQueue() {
    RemoveAll(false);
    {
        std::lock_guard<std::mutex> g(m_impl->callbackLock);
        m_impl->callbacks.clear();
    }
    if (const int fd = m_impl->eventFd.load(); fd >= 0)
        ::close(fd);
}

int CMsgQueue::Insert(Link* link, bool atFront) {
    // Refused only by a queue stopped before this push began (Stop stores the
    // flag before it returns). Otherwise the record is accepted before it is
    // linked, so nobody can dispatch or release it before its accept call.
    if (m_impl->stopped.load())
        return 0;
    TMSGDATA* msg = link->msg;
    if (msg->paramCallBack)
        msg->paramCallBack(msg->hcode, msg->param0, msg->param1, msg->param2, msg->param3, true, msg->cbContext);
    if (atFront) {
        std::lock_guard<std::mutex> r(m_impl->readyLock);
        link->next = m_impl->readyHead;
        m_impl->readyHead = link;
        if (!m_impl->readyTail)
            m_impl->readyTail = link;
        ++m_impl->readySize;
    } else {
        // Sequentially consistent, with the load of eventFd after it: either
        // this push sees a handle getHandle has just made, or getHandle sees
        // this record and signals for it.
        Link* head = m_impl->incoming.load(std::memory_order_relaxed);
        do {
            link->next = head;
        } while (!m_impl->incoming.compare_exchange_weak(head, link, std::memory_order_seq_cst,
                                                          std::memory_order_relaxed));
    }
    SignalHandle(m_impl->eventFd.load());
    return 1;
}

int CMsgQueue::InsertRecord(TMSGDATA* msg, bool atFront) {
    if (!msg)
        return 0;
    auto* link = new (std::nothrow) Link{msg, nullptr, false};
    if (!link)
        return 0;
    if (Insert(link, atFront))
        return 1;
    delete link;  // refused: the record stays the caller's
    return 0;
}

int CMsgQueue::InsertValues(const TMSGDATA& values, bool atFront) {
    auto* made = new (std::nothrow) Made{};
    if (!made)
        return 0;
    made->data = values;
    made->msg = &made->data;
    made->made = true;
    if (Insert(made, atFront))
        return 1;
    delete made;  // refused: no callback, the poster keeps its parameters
    return 0;
}

int CMsgQueue::Push(TMSGDATA* msg) {
    return InsertRecord(msg, false);
}

int CMsgQueue::Front(TMSGDATA* msg) {
    return InsertRecord(msg, true);
}

int CMsgQueue::Push(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                    MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) {
    return InsertValues(TMSGDATA{hcode, param0, param1, param2, param3, cbContext, levelRange, paramCallBack}, false);
}

int CMsgQueue::Front(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                     MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) {
    return InsertValues(TMSGDATA{hcode, param0, param1, param2, param3, cbContext, levelRange, paramCallBack}, true);
}

int CMsgQueue::Pop(TMSGDATA* msg) {
    if (!msg)
        return 0;
    Link* found = nullptr;
    {
        std::lock_guard<std::mutex> r(m_impl->readyLock);
        m_impl->TakeIncoming();
        Link* before = nullptr;
        for (Link* l = m_impl->readyHead; l; before = l, l = l->next) {
            // A record the queue made is never the caller's to take.
            if (l->msg != msg || l->made)
                continue;
            (before ? before->next : m_impl->readyHead) = l->next;
            if (m_impl->readyTail == l)
                m_impl->readyTail = before;
            --m_impl->readySize;
            found = l;
            break;
        }
    }
    delete found;
    return found ? 1 : 0;
}

// Dispatches (when asked) and releases each message of a taken chain, oldest
// first, freeing the links.
void CMsgQueue::Finish(Link* chain, bool dispatch) {
    while (chain) {
        Link* next = chain->next;
        if (dispatch)
            Dispatch(chain->msg);
        if (chain->made) {
            TellReleased(chain->msg);
            delete static_cast<Made*>(chain);
        } else {
            ReleaseUnqueued(chain->msg);
            delete chain;
        }
        chain = next;
    }
}

void CMsgQueue::RemoveAll(bool dispatch) {
    Link* taken;
    {
        std::lock_guard<std::mutex> r(m_impl->readyLock);
        m_impl->TakeIncoming();
        taken = m_impl->TakeReady(m_impl->readySize);
    }
    Finish(taken, dispatch);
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
    Link* taken;
    int left;
    {
        std::lock_guard<std::mutex> r(m_impl->readyLock);
        m_impl->TakeIncoming();
        taken = m_impl->TakeReady(want);
        left = static_cast<int>(std::min<size_t>(m_impl->readySize, INT32_MAX));
    }
    Finish(taken, true);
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
    m_impl->stopped.store(true);
}

void CMsgQueue::Start() {
    m_impl->stopped.store(false);
}

MsgQueueHandle CMsgQueue::getHandle() {
    std::lock_guard<std::mutex> r(m_impl->readyLock);
    int fd = m_impl->eventFd.load();
    if (fd >= 0)
        return fd;
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        TVR_LOG_ERR("TvrComm") << "CMsgQueue::getHandle | eventfd failed, errno " << errno;
        return fd;
    }
    m_impl->eventFd.store(fd);
    // Made readable at once when messages wait; a push that links now and
    // signals as well leaves it just as readable.
    if (m_impl->readySize > 0 || m_impl->incoming.load())
        SignalHandle(fd);
    return fd;
}

std::unique_ptr<CMsgQueue> CreateMsgQueue() {
    return std::make_unique<CMsgQueue>();
}

}  // namespace IAPP_msgqueue
