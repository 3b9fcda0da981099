// The host's message loop and its idle step on a real Qt loop, with a queue that
// counts how often the idle step drains it.
#include "MessageLoop.h"

#include "FakeCore.h"
#include "IMsgQueue.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A queue whose drain the tests watch: passes count CallMsgQueue calls that find
// it empty; pushes may come from any thread.
class CountingQueue : public IAPP_msgqueue::IMsgQueue {
public:
    int Push(IAPP_msgqueue::TMSGDATA*) override { return 0; }
    int Push(uint32_t hcode, void* p0, void*, void*, void*, IAPP_msgqueue::MsgParamCallBack, void*,
             uint32_t) override {
        std::lock_guard<std::mutex> hold(lock);
        queued.push_back(static_cast<int>(reinterpret_cast<intptr_t>(p0)));
        (void)hcode;
        return 1;
    }
    int Front(IAPP_msgqueue::TMSGDATA*) override { return 0; }
    int Front(uint32_t, void*, void*, void*, void*, IAPP_msgqueue::MsgParamCallBack, void*, uint32_t) override {
        return 0;
    }
    int Pop(IAPP_msgqueue::TMSGDATA*) override { return 0; }
    void RemoveAll(bool) override {}
    void AddCallBack(IAPP_msgqueue::IMsgCallBack*) override {}
    void RemoveCallBack(IAPP_msgqueue::IMsgCallBack*) override {}
    // Dispatches one message; the count of messages there were before it.
    int CallMsgQueue(int) override {
        std::lock_guard<std::mutex> hold(lock);
        ++calls;
        if (queued.empty())
            return 0;
        const int n = static_cast<int>(queued.size());
        dispatched.push_back(queued.front());
        dispatchThreads.push_back(std::this_thread::get_id());
        queued.pop_front();
        return n;
    }
    void Stop() override {}
    void Start() override {}
    IAPP_msgqueue::MsgQueueHandle getHandle() override { return -1; }

    int Calls() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }

    std::mutex lock;
    std::deque<int> queued;
    std::vector<int> dispatched;
    std::vector<std::thread::id> dispatchThreads;
    int calls = 0;
};

int g_argc = 1;
char g_arg0[] = "loop_tests";
char* g_argv[] = {g_arg0, nullptr};

TEST(MessageLoop, WithoutServicesItRunsAndEnds) {
    QApplication app(g_argc, g_argv);
    FakeCore core;
    QTimer::singleShot(50, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(RunMessageLoop(&core), 7);
}

TEST(MessageLoop, IdlePassesDrainTheQueueOnTheLoopThread) {
    QApplication app(g_argc, g_argv);
    FakeCore core;
    CountingQueue queue;
    core.RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(&queue));
    // Pushed from another thread while the loop thread is busy, before the loop.
    std::thread([&] {
        for (intptr_t i = 1; i <= 3; ++i)
            queue.Push(200, reinterpret_cast<void*>(i), nullptr, nullptr, nullptr, nullptr, nullptr, 4);
    }).join();
    QTimer::singleShot(50, [&] {
        // The first pass drained the three before this ran: no timer of the main core here.
        {
            std::lock_guard<std::mutex> hold(queue.lock);
            EXPECT_EQ(queue.dispatched.size(), 3u);
        }
        // A message pushed while the exit is under way is dispatched by the pass after the loop.
        queue.Push(200, reinterpret_cast<void*>(99), nullptr, nullptr, nullptr, nullptr, nullptr, 4);
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(RunMessageLoop(&core), 0);
    EXPECT_EQ(queue.dispatched, (std::vector<int>{1, 2, 3, 99}));
    for (const auto& t : queue.dispatchThreads)
        EXPECT_EQ(t, std::this_thread::get_id());
}

// Pointer movement alone asks for no idle pass; other events do.
TEST(MessageLoop, MouseMovesCauseNoIdlePasses) {
    QApplication app(g_argc, g_argv);
    FakeCore core;
    CountingQueue queue;
    core.RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(&queue));
    QWidget widget;
    widget.resize(100, 100);
    widget.show();

    constexpr int kEvents = 40;
    int passesWithMoves = -1, passesWithOthers = -1;
    // Posts one event at a time from another thread, each waking the loop.
    auto postSeparately = [&](bool moves) {
        for (int i = 0; i < kEvents; ++i) {
            if (moves)
                QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseMove, QPointF(10 + i % 50, 10),
                                                                     QPointF(10 + i % 50, 10), Qt::NoButton,
                                                                     Qt::NoButton, Qt::NoModifier));
            else
                QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the loop settle
        int before = queue.Calls();
        postSeparately(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        passesWithMoves = queue.Calls() - before;
        before = queue.Calls();
        postSeparately(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        passesWithOthers = queue.Calls() - before;
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(RunMessageLoop(&core), 0);
    driver.join();
    EXPECT_LE(passesWithMoves, 3);
    EXPECT_GE(passesWithOthers, kEvents / 2);
}

}  // namespace
