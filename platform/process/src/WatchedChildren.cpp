/*
 * Keeps, for each watched pid, a Child sink owned in m_children under the WatchId the reaper
 * returned. The reaper calls OnExit, which runs onEnd and then marks the child as told. Each Watch
 * first prunes told children. The destructor takes out all of them, and ReleaseAll detaches each
 * from the reaper before its sink is destroyed.
 */
#include "WatchedChildren.h"

#include <atomic>

namespace Platform {

// One watched child's callbacks, as the reaper's sink.
class WatchedChildren::Child final : public ChildSink {
public:
    explicit Child(std::function<void(int code)> onEnd) : m_onEnd(std::move(onEnd)) {}

    void OnExit(int code) override {
        if (m_onEnd)
            m_onEnd(code);
        // The flag is set only after the callback returns, so TakeOut(false) never takes out a
        // child whose callback is still running; release here pairs with acquire in Told.
        m_told.store(true, std::memory_order_release);
    }
    bool Told() const { return m_told.load(std::memory_order_acquire); }

private:
    std::function<void(int code)> m_onEnd;
    std::atomic<bool> m_told{false};
};

WatchedChildren& WatchedChildren::OfThisModule() {
    // Destroyed with this module's other statics, before its code goes.
    static WatchedChildren children;
    return children;
}

void WatchedChildren::Watch(pid_t pid, std::function<void(int code)> onEnd) {
    ReleaseAll(TakeOut(false));
    auto child = std::make_unique<Child>(std::move(onEnd));
    // The sink pointer stays valid after the unique_ptr moves into the map, because the Child
    // object itself does not move.
    Child* sink = child.get();
    std::lock_guard<std::mutex> hold(m_lock);
    m_children.emplace(ChildReaper::Instance().Watch(pid, sink), std::move(child));
}

WatchedChildren::~WatchedChildren() {
    ReleaseAll(TakeOut(true));
}

std::vector<WatchedChildren::Entry> WatchedChildren::TakeOut(bool all) {
    std::vector<Entry> out;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_children.begin(); it != m_children.end();) {
        // all is true only in the destructor, where every sink must go whether or not its child
        // has ended.
        if (all || it->second->Told()) {
            out.emplace_back(it->first, std::move(it->second));
            it = m_children.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// The entries are destroyed when the vector parameter goes out of scope, after Release has been
// called for each of them.
void WatchedChildren::ReleaseAll(std::vector<Entry> children) {
    // A call in progress returns before its sink is destroyed.
    for (const Entry& entry : children)
        ChildReaper::Instance().Release(entry.first);
}

}  // namespace Platform
