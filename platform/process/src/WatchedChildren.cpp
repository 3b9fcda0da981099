#include "WatchedChildren.h"

#include "OutputLines.h"

#include <atomic>

namespace Platform {

// One watched child's callbacks, as the reaper's sink.
class WatchedChildren::Child final : public ChildSink {
public:
    Child(std::function<void(const std::string& line)> onLine, std::function<void(int code)> onEnd)
        : m_lines(std::move(onLine)), m_onEnd(std::move(onEnd)) {}

    void OnOutput(const char* data, size_t size) override { m_lines.Add(data, size); }
    void OnExit(int code) override {
        m_lines.Finish();
        if (m_onEnd)
            m_onEnd(code);
        m_told.store(true, std::memory_order_release);
    }
    bool Told() const { return m_told.load(std::memory_order_acquire); }

private:
    OutputLines m_lines;
    std::function<void(int code)> m_onEnd;
    std::atomic<bool> m_told{false};
};

WatchedChildren& WatchedChildren::OfThisModule() {
    // Destroyed with this module's other statics, before its code goes.
    static WatchedChildren children;
    return children;
}

void WatchedChildren::Watch(pid_t pid, int outputFd, std::function<void(const std::string& line)> onLine,
                            std::function<void(int code)> onEnd) {
    ReleaseAll(TakeOut(false));
    auto child = std::make_unique<Child>(std::move(onLine), std::move(onEnd));
    Child* sink = child.get();
    std::lock_guard<std::mutex> hold(m_lock);
    m_children.emplace(ChildReaper::Instance().Watch(pid, outputFd, sink), std::move(child));
}

WatchedChildren::~WatchedChildren() {
    ReleaseAll(TakeOut(true));
}

std::vector<WatchedChildren::Entry> WatchedChildren::TakeOut(bool all) {
    std::vector<Entry> out;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_children.begin(); it != m_children.end();) {
        if (all || it->second->Told()) {
            out.emplace_back(it->first, std::move(it->second));
            it = m_children.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

void WatchedChildren::ReleaseAll(std::vector<Entry> children) {
    // A call in progress returns before its sink is destroyed.
    for (const Entry& entry : children)
        ChildReaper::Instance().Release(entry.first);
}

}  // namespace Platform
