#include "comm/MsgQueue.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "MsgRelease.h"
#include "PushedList.h"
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

// True when address lies in the library whose link map is module's (code or
// data of the object itself; not of the libraries it pulled in).
bool InLibrary(const void* address, const link_map* module) {
    if (!address || !module)
        return false;
    Dl_info info{};
    link_map* owner = nullptr;
    return ::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 && owner == module;
}

}  // namespace

// The queue is two lists: pushed, onto which pushes link their records without
// a lock (PushedList), and ready, which only a holder of the lock touches. Under
// the lock, every operation that looks at the queue as a whole (drain, pop,
// removal) first takes all of pushed over onto the end of ready, so ready
// always holds the older records, a front insertion goes to the front of ready,
// and what the operation sees is every record pushed before it began.
//
// A record's layout is fixed (it crosses library boundaries), so its place in
// either list is a Link beside it, made by the pushing thread and freed by the
// thread that ends the record. A record the queue makes from values is
// allocated together with its link (one allocation per message, a Made); a
// record the caller passed in gets a link of its own.
struct CMsgQueue::Link : QueueLink {
    TMSGDATA* msg = nullptr;
    bool made = false;  // this is the link of a Made
};

// The callbacks a dispatch calls, copied under the lock with the version they
// had; with more than fit, the dispatch looks each one up under the lock.
struct CMsgQueue::CallbackSnapshot {
    std::array<IMsgCallBack*, 4> list{};
    size_t count = 0;
    bool complete = false;
    uint64_t version = 0;
};

namespace {

struct Made : CMsgQueue::Link {
    TMSGDATA data{};
};

CMsgQueue::Link* NextOf(CMsgQueue::Link* link) {
    return static_cast<CMsgQueue::Link*>(link->next);
}

void SetNext(CMsgQueue::Link* link, CMsgQueue::Link* next) {
    link->next = next;
}

}  // namespace

// Each part starts a cache line of its own: pushed is written by every push,
// the flags only read by them, the rest only touched under the lock.
struct CMsgQueue::Impl {
    PushedList pushed;  // taken over only under lock

    alignas(64) std::atomic<bool> stopped{false};
    std::atomic<int> eventFd{-1};  // made by getHandle under lock; closed by the destructor

    // Guards ready, taking from pushed, callbacks and the making of eventFd.
    // Never held while a callback runs.
    alignas(64) std::mutex lock;
    Link* readyHead = nullptr;  // owned records, oldest first, all older than pushed's
    Link* readyTail = nullptr;
    size_t readySize = 0;
    std::vector<IMsgCallBack*> callbacks;  // ascending by address, each once; not owned
    // Bumped under lock at every change of callbacks, read without it: a
    // dispatch calls from its snapshot while this has not moved.
    std::atomic<uint64_t> callbacksVersion{0};

    // lock held: the callbacks as they are now, for a dispatch without the lock.
    CallbackSnapshot Snapshot() const {
        CallbackSnapshot snap;
        snap.version = callbacksVersion.load(std::memory_order_relaxed);
        snap.complete = callbacks.size() <= snap.list.size();
        snap.count = std::min(callbacks.size(), snap.list.size());
        std::copy_n(callbacks.begin(), snap.count, snap.list.begin());
        return snap;
    }

    // lock held: appends every record pushed so far to ready, oldest first.
    void TakePushed() {
        const PushedList::Chain chain = pushed.TakeAll();
        if (!chain.oldest)
            return;
        auto* oldest = static_cast<Link*>(chain.oldest);
        if (readyTail)
            SetNext(readyTail, oldest);
        else
            readyHead = oldest;
        readyTail = static_cast<Link*>(chain.newest);
        readySize += chain.count;
    }

    // lock held: unlinks up to n records from the front of ready and returns
    // them as a chain, oldest first.
    Link* TakeReady(size_t n) {
        Link* first = readyHead;
        Link* end = nullptr;
        for (Link* l = readyHead; l && n > 0; l = NextOf(l), --n) {
            end = l;
            --readySize;
        }
        if (!end)
            return nullptr;
        readyHead = NextOf(end);
        if (!readyHead)
            readyTail = nullptr;
        SetNext(end, nullptr);
        return first;
    }
};

CMsgQueue::CMsgQueue() : m_impl(std::make_unique<Impl>()) {}

CMsgQueue::~CMsgQueue() {
    RemoveAll(false);
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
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
        std::lock_guard<std::mutex> g(m_impl->lock);
        SetNext(link, m_impl->readyHead);
        m_impl->readyHead = link;
        if (!m_impl->readyTail)
            m_impl->readyTail = link;
        ++m_impl->readySize;
    } else {
        // The append's exchange is sequentially consistent, and so is the load
        // of eventFd after it: either this push sees a handle getHandle has just
        // made, or getHandle sees this record and signals for it.
        m_impl->pushed.Append(link);
    }
    SignalHandle(m_impl->eventFd.load());
    return 1;
}

int CMsgQueue::InsertRecord(TMSGDATA* msg, bool atFront) {
    if (!msg)
        return 0;
    auto* link = new (std::nothrow) Link;
    if (!link)
        return 0;
    link->msg = msg;
    if (Insert(link, atFront))
        return 1;
    delete link;  // refused: the record stays the caller's
    return 0;
}

int CMsgQueue::InsertValues(const TMSGDATA& values, bool atFront) {
    auto* made = new (std::nothrow) Made;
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
        std::lock_guard<std::mutex> g(m_impl->lock);
        m_impl->TakePushed();
        Link* before = nullptr;
        for (Link* l = m_impl->readyHead; l; before = l, l = NextOf(l)) {
            // A record the queue made is never the caller's to take.
            if (l->msg != msg || l->made)
                continue;
            if (before)
                SetNext(before, NextOf(l));
            else
                m_impl->readyHead = NextOf(l);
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

int CMsgQueue::ReleaseModule(void* module) {
    link_map* map = nullptr;
    if (!module || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return 0;
    Link* released = nullptr;
    Link* releasedTail = nullptr;
    int count = 0;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        m_impl->TakePushed();
        Link* before = nullptr;
        for (Link* l = m_impl->readyHead; l;) {
            Link* next = NextOf(l);
            const TMSGDATA* msg = l->msg;
            if (!InLibrary(reinterpret_cast<const void*>(msg->paramCallBack), map) && !InLibrary(msg->cbContext, map)) {
                before = l;
                l = next;
                continue;
            }
            if (before)
                SetNext(before, next);
            else
                m_impl->readyHead = next;
            if (m_impl->readyTail == l)
                m_impl->readyTail = before;
            --m_impl->readySize;
            SetNext(l, nullptr);
            if (releasedTail)
                SetNext(releasedTail, l);
            else
                released = l;
            releasedTail = l;
            ++count;
            l = next;
        }
    }
    Finish(released, nullptr);
    return count;
}

// Dispatches (when given callbacks) and releases each message of a taken
// chain, oldest first, freeing the links.
void CMsgQueue::Finish(Link* chain, const CallbackSnapshot* dispatchTo) {
    while (chain) {
        Link* next = NextOf(chain);
        if (dispatchTo)
            Dispatch(chain->msg, *dispatchTo);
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
    CallbackSnapshot snap;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        m_impl->TakePushed();
        taken = m_impl->TakeReady(m_impl->readySize);
        if (dispatch)
            snap = m_impl->Snapshot();
    }
    Finish(taken, dispatch ? &snap : nullptr);
}

void CMsgQueue::AddCallBack(IMsgCallBack* callback) {
    if (!callback)
        return;
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto& cbs = m_impl->callbacks;
    auto it = std::lower_bound(cbs.begin(), cbs.end(), callback, std::less<IMsgCallBack*>());
    if (it == cbs.end() || *it != callback) {
        cbs.insert(it, callback);
        m_impl->callbacksVersion.fetch_add(1, std::memory_order_release);
    }
}

void CMsgQueue::RemoveCallBack(IMsgCallBack* callback) {
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto& cbs = m_impl->callbacks;
    auto it = std::lower_bound(cbs.begin(), cbs.end(), callback, std::less<IMsgCallBack*>());
    if (it != cbs.end() && *it == callback) {
        cbs.erase(it);
        m_impl->callbacksVersion.fetch_add(1, std::memory_order_release);
    }
}

int CMsgQueue::CallMsgQueue(int count) {
    const size_t want = count <= 0 ? 1 : static_cast<size_t>(count);
    Link* taken;
    int left;
    CallbackSnapshot snap;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        m_impl->TakePushed();
        taken = m_impl->TakeReady(want);
        if (taken)
            snap = m_impl->Snapshot();
        left = static_cast<int>(std::min<size_t>(m_impl->readySize, INT32_MAX));
    }
    Finish(taken, &snap);
    return left;
}

// Calls the callbacks in ascending address order. While the callback set has
// not changed since the snapshot, the snapshot is called without the lock;
// once it has (a callback added or removed one, itself included), each further
// callback is looked up afresh under the lock, so one removed meanwhile is
// never called after its removal. Callbacks are not added while the queue
// dispatches, so once the last one has been called nothing is left to look up.
void CMsgQueue::Dispatch(const TMSGDATA* msg, const CallbackSnapshot& snap) {
    IMsgCallBack* last = nullptr;
    if (snap.complete) {
        size_t i = 0;
        for (; i < snap.count; ++i) {
            if (m_impl->callbacksVersion.load(std::memory_order_acquire) != snap.version)
                break;
            CallOne(snap.list[i], msg);
            last = snap.list[i];
        }
        if (i == snap.count)
            return;
    }
    for (bool more = true; more;) {
        IMsgCallBack* next;
        {
            std::lock_guard<std::mutex> g(m_impl->lock);
            auto& cbs = m_impl->callbacks;
            auto it = last ? std::upper_bound(cbs.begin(), cbs.end(), last, std::less<IMsgCallBack*>())
                           : cbs.begin();
            if (it == cbs.end())
                return;
            next = *it;
            more = it + 1 != cbs.end();
        }
        CallOne(next, msg);
        last = next;
    }
}

void CMsgQueue::CallOne(IMsgCallBack* callback, const TMSGDATA* msg) {
    try {
        callback->OnMsg(msg);
    } catch (const std::exception& e) {
        TVR_LOG_ERR("TvrComm") << "CMsgQueue::Dispatch | message " << msg->hcode << " callback failed: " << e.what();
    } catch (...) {
        TVR_LOG_ERR("TvrComm") << "CMsgQueue::Dispatch | message " << msg->hcode << " callback failed";
    }
}

void CMsgQueue::Stop() {
    m_impl->stopped.store(true);
}

void CMsgQueue::Start() {
    m_impl->stopped.store(false);
}

MsgQueueHandle CMsgQueue::getHandle() {
    std::lock_guard<std::mutex> g(m_impl->lock);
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
    if (m_impl->readySize > 0 || !m_impl->pushed.Empty())
        SignalHandle(fd);
    return fd;
}

std::unique_ptr<CMsgQueue> CreateMsgQueue() {
    return std::make_unique<CMsgQueue>();
}

}  // namespace IAPP_msgqueue
