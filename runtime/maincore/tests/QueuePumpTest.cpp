// The main core's queue drain on a real Qt loop over a real queue: pushes from
// other threads wake the loop and are dispatched on its thread, and nothing
// drains while nothing is pushed.
#include "QueuePump.h"

#include "comm/MsgQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using IAPP_msgqueue::CMsgQueue;
using IAPP_msgqueue::IMsgCallBack;
using IAPP_msgqueue::TMSGDATA;

// The real queue behind a counter of drain calls; with handle false it has no
// readiness handle, as when the eventfd cannot be made.
class WatchedQueue : public IAPP_msgqueue::IMsgQueue {
public:
    explicit WatchedQueue(bool handle) : m_handle(handle) {}
    int Push(TMSGDATA* msg) override { return real.Push(msg); }
    int Push(uint32_t hcode, void* p0, void* p1, void* p2, void* p3, IAPP_msgqueue::MsgParamCallBack cb, void* ctx,
             uint32_t level) override {
        return real.Push(hcode, p0, p1, p2, p3, cb, ctx, level);
    }
    int Front(TMSGDATA* msg) override { return real.Front(msg); }
    int Front(uint32_t hcode, void* p0, void* p1, void* p2, void* p3, IAPP_msgqueue::MsgParamCallBack cb, void* ctx,
              uint32_t level) override {
        return real.Front(hcode, p0, p1, p2, p3, cb, ctx, level);
    }
    int Pop(TMSGDATA* msg) override { return real.Pop(msg); }
    void RemoveAll(bool dispatch) override { real.RemoveAll(dispatch); }
    void AddCallBack(IMsgCallBack* cb) override { real.AddCallBack(cb); }
    void RemoveCallBack(IMsgCallBack* cb) override { real.RemoveCallBack(cb); }
    int CallMsgQueue(int count) override {
        ++drains;
        return real.CallMsgQueue(count);
    }
    void Stop() override { real.Stop(); }
    void Start() override { real.Start(); }
    IAPP_msgqueue::MsgQueueHandle getHandle() override { return m_handle ? real.getHandle() : -1; }

    CMsgQueue real;
    int drains = 0;  // loop thread only

private:
    bool m_handle;
};

// Records each dispatched message's param0 and thread; ends the running local
// loop once it has seen `until` messages.
struct Collector : IMsgCallBack {
    void OnMsg(const TMSGDATA* msg) override {
        ids.push_back(static_cast<int>(reinterpret_cast<intptr_t>(msg->param0)));
        threads.push_back(std::this_thread::get_id());
        if (loop && ids.size() >= until)
            loop->quit();
    }
    std::vector<int> ids;
    std::vector<std::thread::id> threads;
    QEventLoop* loop = nullptr;
    size_t until = 0;
};

int g_argc = 1;
char g_arg0[] = "queuepump_tests";
char* g_argv[] = {g_arg0, nullptr};

void PushFromAnotherThread(IAPP_msgqueue::IMsgQueue& queue, intptr_t first, intptr_t last) {
    std::thread([&queue, first, last] {
        for (intptr_t i = first; i <= last; ++i)
            queue.Push(200, reinterpret_cast<void*>(i), nullptr, nullptr, nullptr, nullptr, nullptr, 4);
    }).join();
}

// Runs the loop until the collector has seen n messages; false when the
// generous bound ran out first.
bool RunUntilSeen(Collector& collector, size_t n) {
    QEventLoop loop;
    collector.loop = &loop;
    collector.until = n;
    bool timedOut = false;
    QTimer::singleShot(30000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (collector.ids.size() < n)
        loop.exec();
    collector.loop = nullptr;
    return !timedOut;
}

// An application object, a watched queue with a collector, and the pump over
// them, made and ended on the test's thread.
struct Rig {
    explicit Rig(bool handle) : queue(handle) { queue.AddCallBack(&collector); }
    ~Rig() { queue.RemoveCallBack(&collector); }

    QCoreApplication app{g_argc, g_argv};
    WatchedQueue queue;
    Collector collector;
    QueuePump pump{queue};
};

// With the handle the push wakes the loop; without it the fallback timer
// drains. Either way: every message, oldest first, on the loop's thread.
TEST(QueuePump, PushesFromOtherThreadsAreDispatchedOnTheLoopThreadInOrder) {
    for (const bool handle : {true, false}) {
        SCOPED_TRACE(handle ? "with the handle" : "without a handle");
        Rig rig(handle);
        PushFromAnotherThread(rig.queue, 1, 3);
        ASSERT_TRUE(RunUntilSeen(rig.collector, 3));
        // Again, once the loop has been idle: the wake-up is not a one-off.
        PushFromAnotherThread(rig.queue, 4, 5);
        ASSERT_TRUE(RunUntilSeen(rig.collector, 5));

        EXPECT_EQ(rig.collector.ids, (std::vector<int>{1, 2, 3, 4, 5}));
        for (const auto& t : rig.collector.threads)
            EXPECT_EQ(t, std::this_thread::get_id());
    }
}

// While nothing is pushed the pump does not drain: over a window that an event
// of the test's own ends (four times the old polling interval), the drain
// counter stands still; a push afterwards is still drained.
TEST(QueuePump, NothingIsDrainedWhileNothingIsPushed) {
    Rig rig(true);
    PushFromAnotherThread(rig.queue, 1, 1);
    ASSERT_TRUE(RunUntilSeen(rig.collector, 1));

    const int drainsBefore = rig.queue.drains;
    int drainsDuringWindow = -1;
    QEventLoop window;
    QTimer::singleShot(4 * QueuePump::kFallbackIntervalMs, &window, [&] {
        drainsDuringWindow = rig.queue.drains - drainsBefore;
        window.quit();
    });
    window.exec();
    EXPECT_EQ(drainsDuringWindow, 0);

    PushFromAnotherThread(rig.queue, 2, 2);
    ASSERT_TRUE(RunUntilSeen(rig.collector, 2));
    EXPECT_EQ(rig.collector.ids, (std::vector<int>{1, 2}));
}

}  // namespace
