#include "EventMagr.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace IAPP_interface {

namespace {
constexpr int kLevelCount = 6;
}  // namespace

struct CEventMagr::PostedEvent {
    uint32_t hcode;
    intptr_t param0;
    intptr_t param1;
    intptr_t param2;
    intptr_t param3;
    uint32_t levelRange;
};

struct CEventMagr::State {
    explicit State(IAppCore* c) : core(c) {}

    // Handlers per level in registration order; a handler stands at most once
    // in all six lists. While a walk is running (walkDepth > 0) removed
    // entries are set to null instead of erased, so that the walk's indices
    // stay valid and a removed handler is never called; the holes are closed
    // when the outermost walk ends. All three under handlerLock.
    std::array<std::vector<IEventHandler*>, kLevelCount> levels;
    int walkDepth = 0;
    bool hasHoles = false;
    std::recursive_mutex handlerLock;

    IAppCore* core;  // the core that made the manager; kept, not used

    std::mutex postedLock;            // guards posted only; never held while calling out
    std::deque<PostedEvent> posted;   // first in, first out
};

namespace {

// Counts a walk in progress; closes the holes left by removals once the
// outermost walk is over. Used with the handler-list lock held.
template <typename StateT>
class WalkScope {
public:
    explicit WalkScope(StateT& s) : m_s(s) { ++m_s.walkDepth; }
    ~WalkScope()
    {
        if (--m_s.walkDepth == 0 && m_s.hasHoles) {
            for (auto& list : m_s.levels)
                list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
            m_s.hasHoles = false;
        }
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    StateT& m_s;
};

// Removes the handler from the first level that holds it.
template <typename StateT>
bool RemoveHandler(StateT& s, IEventHandler* handler)
{
    for (auto& list : s.levels) {
        auto it = std::find(list.begin(), list.end(), handler);
        if (it == list.end())
            continue;
        if (s.walkDepth > 0) {
            *it = nullptr;
            s.hasHoles = true;
        } else {
            list.erase(it);
        }
        return true;
    }
    return false;
}

// Calls every handler of one level in list order. Indices rather than
// iterators: handlers may append to this list (reached by this walk) or remove
// from it (nulled, skipped) while it runs.
void WalkLevel(std::vector<IEventHandler*>& list, uint32_t hcode, intptr_t p0, intptr_t p1,
               intptr_t p2, intptr_t p3)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (IEventHandler* handler = list[i])
            handler->OnEvent(hcode, p0, p1, p2, p3);
    }
}

}  // namespace

CEventMagr::CEventMagr(IAppCore* core) : m_state(std::make_unique<State>(core)) {}

CEventMagr::~CEventMagr()
{
    ClearHandlers();
}

int CEventMagr::RegisterHandler(int level, IEventHandler* handler)
{
    if (level < 0 || level >= kLevelCount)
        return -1;
    State& s = *m_state;
    std::lock_guard<std::recursive_mutex> hold(s.handlerLock);
    auto& target = s.levels[level];
    if (std::find(target.begin(), target.end(), handler) != target.end())
        return 0;
    RemoveHandler(s, handler);
    target.push_back(handler);
    return 0;
}

int CEventMagr::UnregisterHandler(IEventHandler* handler)
{
    State& s = *m_state;
    std::lock_guard<std::recursive_mutex> hold(s.handlerLock);
    return RemoveHandler(s, handler) ? 0 : -1;
}

int CEventMagr::SendEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                          intptr_t param3, uint32_t levelRange)
{
    Deliver(PostedEvent{hcode, param0, param1, param2, param3, levelRange});
    DeliverPostedEvents();
    return 0;
}

int CEventMagr::PostEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                          intptr_t param3, uint32_t levelRange)
{
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.postedLock);
    s.posted.push_back(PostedEvent{hcode, param0, param1, param2, param3, levelRange});
    return 0;
}

void CEventMagr::ClearHandlers()
{
    State& s = *m_state;
    std::lock_guard<std::recursive_mutex> hold(s.handlerLock);
    WalkScope<State> walk(s);
    for (auto& list : s.levels) {
        WalkLevel(list, E_EVENT_HCODE_CORE_SHUTDOWN, 0, 0, 0, 0);
        if (s.walkDepth == 1) {
            list.clear();
        } else {
            // An outer walk on this thread is still indexing the lists.
            std::fill(list.begin(), list.end(), nullptr);
            s.hasHoles = s.hasHoles || !list.empty();
        }
    }
}

// The high half of levelRange is the first level walked, the low half the
// last; the walk goes downwards when the first is above the last. Levels above
// 5 are cut off the range; a range wholly above 5 reaches nobody.
void CEventMagr::Deliver(const PostedEvent& e)
{
    const uint32_t first = e.levelRange >> 16;
    const uint32_t last = e.levelRange & 0xFFFFu;
    const uint32_t top = kLevelCount - 1;
    State& s = *m_state;
    std::lock_guard<std::recursive_mutex> hold(s.handlerLock);
    WalkScope<State> walk(s);
    if (first <= last) {
        for (uint32_t level = first; level <= std::min(last, top); ++level)
            WalkLevel(s.levels[level], e.hcode, e.param0, e.param1, e.param2, e.param3);
    } else if (last <= top) {
        for (uint32_t level = std::min(first, top) + 1; level-- > last;)
            WalkLevel(s.levels[level], e.hcode, e.param0, e.param1, e.param2, e.param3);
    }
}

// Delivers what was posted, as if every delivered record ran a SendEvent of
// its own: after each delivery the records posted meanwhile are taken and
// delivered before the rest of the earlier batch. The order is kept with an
// explicit list of pending records rather than by recursion, so that a
// handler which posts on every delivery cannot exhaust the stack.
void CEventMagr::DeliverPostedEvents()
{
    State& s = *m_state;
    std::deque<PostedEvent> pending;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(s.postedLock);
            if (!s.posted.empty()) {
                pending.insert(pending.begin(), s.posted.begin(), s.posted.end());
                s.posted.clear();
            }
        }
        if (pending.empty())
            return;
        const PostedEvent next = pending.front();
        pending.pop_front();
        Deliver(next);
    }
}

}  // namespace IAPP_interface
