#pragma once
// The watched children that this module started, with what their end calls
// back in this module's code. The reaper (ChildReaper) calls it when a child
// ends; the one instance of a module is destroyed when the module's
// code goes (a plug-in's unload, a program's exit), and it releases every
// callback from the reaper first, so that none runs in unmapped code. The
// children themselves are still reaped, by the reaper.
#include "ChildReaper.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Platform {

class WatchedChildren {
public:
    static WatchedChildren& OfThisModule();

    // Hands pid to the reaper: onEnd gets how it ended (ChildSink::OnExit),
    // on the reaper's thread, unless this module goes first.
    void Watch(pid_t pid, std::function<void(int code)> onEnd);

    ~WatchedChildren();
    WatchedChildren(const WatchedChildren&) = delete;
    WatchedChildren& operator=(const WatchedChildren&) = delete;

private:
    class Child;
    using Entry = std::pair<ChildReaper::WatchId, std::unique_ptr<Child>>;

    WatchedChildren() = default;
    // Takes out the children whose end was told (all of them with all), to be
    // released from the reaper and destroyed without m_lock.
    std::vector<Entry> TakeOut(bool all);
    static void ReleaseAll(std::vector<Entry> children);

    // Guards m_children. Never held while the reaper is waited for: a
    // callback may start another watched child.
    std::mutex m_lock;
    std::map<ChildReaper::WatchId, std::unique_ptr<Child>> m_children;
};

}  // namespace Platform
