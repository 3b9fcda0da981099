// TvrMainCore loaded by the real application core, on a real Qt event loop.
#include "EventIds.h"
#include "IAppCore.h"
#include "IMsgQueue.h"
#include "IPluginMagr.h"

#include <QCoreApplication>
#include <QTimer>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Core {
public:
    Core() {
        m_lib = ::dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_lib, nullptr) << ::dlerror();
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(m_lib, "Instance_CreateIAppCore"));
        m_destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(m_lib, "Instance_DestroyIAppCore"));
        m_core = create();
    }
    ~Core() {
        m_destroy();
        ::dlclose(m_lib);
    }
    IAPP_interface::IAppCore* core() const { return m_core; }
    template <class T>
    T* Service(const wchar_t* name) const {
        void* out = nullptr;
        return m_core->QueryInterface(name, &out) == 0 ? static_cast<T*>(out) : nullptr;
    }
    int Load() { return Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr")->LoadPlugin(TVR_MAINCORE_PLUGIN); }
    int Unload() {
        return Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr")->UnloadPlugin(TVR_MAINCORE_PLUGIN);
    }
    int Load(const wchar_t* path) { return Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr")->LoadPlugin(path); }
    int Unload(const wchar_t* path) {
        return Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr")->UnloadPlugin(path);
    }

private:
    void* m_lib = nullptr;
    IAPP_interface::IAppCore* m_core = nullptr;
    PFN_Instance_DestroyIAppCore m_destroy = nullptr;
};

struct Collector : IAPP_msgqueue::IMsgCallBack {
    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override {
        std::lock_guard<std::mutex> hold(lock);
        ids.push_back(static_cast<int>(reinterpret_cast<intptr_t>(msg->param0)));
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex lock;
    std::vector<int> ids;
    std::vector<std::thread::id> threads;
};

int g_argc = 1;
char g_arg0[] = "maincore_tests";
char* g_argv[] = {g_arg0, nullptr};

TEST(MainCore, PushesAreDispatchedOnTheLoopThreadAndExitEndsTheLoop) {
    QCoreApplication app(g_argc, g_argv);
    Core core;
    ASSERT_EQ(core.Load(), 0);
    auto* queue = core.Service<IAPP_msgqueue::IMsgQueue>(L"core_msgqueue");
    ASSERT_NE(queue, nullptr);
    Collector collector;
    queue->AddCallBack(&collector);

    // Pushed from another thread while the loop thread is busy: all dispatched,
    // oldest first, on the loop's thread, with no idle step in this loop.
    std::thread([queue] {
        for (intptr_t i = 1; i <= 3; ++i)
            queue->Push(200, reinterpret_cast<void*>(i), nullptr, nullptr, nullptr, nullptr, nullptr, 4);
    }).join();
    bool seenAll = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        std::lock_guard<std::mutex> hold(collector.lock);
        if (collector.ids.size() == 3 && !seenAll) {
            seenAll = true;
            // The exit message, as the network plug-in passes it on, from another thread.
            std::thread([&core] { core.core()->SendEvent(E_EVENT_HCODE_EXITAPP, 0, 0, 0, 0, 5); }).join();
        }
    });
    watch.start(5);
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });  // the test's own bound
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(seenAll);
    EXPECT_EQ(collector.ids, (std::vector<int>{1, 2, 3}));
    for (const auto& t : collector.threads)
        EXPECT_EQ(t, std::this_thread::get_id());

    queue->RemoveCallBack(&collector);
    EXPECT_EQ(core.Unload(), 0);
    EXPECT_EQ(core.Service<IAPP_msgqueue::IMsgQueue>(L"core_msgqueue"), nullptr);
}

TEST(MainCore, ExitBeforeTheLoopRunsEndsItAtOnce) {
    QCoreApplication app(g_argc, g_argv);
    Core core;
    ASSERT_EQ(core.Load(), 0);
    core.core()->SendEvent(E_EVENT_HCODE_EXITAPP, 0, 0, 0, 0, 5);
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(MainCore, OwnsTheResourceManagerForItsLifetime) {
    Core core;
    ASSERT_EQ(core.Load(), 0);
    EXPECT_NE(core.Service<void>(L"call_tvrrccore"), nullptr);
    EXPECT_EQ(core.Unload(), 0);
    EXPECT_EQ(core.Service<void>(L"call_tvrrccore"), nullptr);
}

// The network pump needs the loop of an application object: it stands while
// the plug-in is loaded with one, and goes with the plug-in.
TEST(MainCore, OffersTheNetworkPumpWhileLoadedWithAnApplicationObject) {
    QCoreApplication app(g_argc, g_argv);
    Core core;
    ASSERT_EQ(core.Load(), 0);
    EXPECT_NE(core.Service<void>(L"core_networkpump"), nullptr);
    EXPECT_EQ(core.Unload(), 0);
    EXPECT_EQ(core.Service<void>(L"core_networkpump"), nullptr);
}

// What the fixture plug-in counts (its layout is the fixture's).
struct UnloadCounters {
    std::atomic<int> released{0};
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
};

// A plug-in that queues a message with its own release function and starts a
// zero-delay timer in its shut-down, and is then unloaded while the main core
// and its queue stay: before its library goes, the message is released (once,
// undispatched) and the timer's functor has run and gone. Without that, the
// queue (destroyed with the main core) or the application object would call
// into the unmapped library. Messages of others keep their order and are
// dispatched as usual.
TEST(MainCore, APluginsQueuedMessagesAndTimersGoBeforeItsLibrary) {
    QCoreApplication app(g_argc, g_argv);
    UnloadCounters counters;
    {
        Core core;
        void* handle = core.core()->RegisterInterface(L"test_unload_counters", &counters);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(core.Load(), 0);
        auto* queue = core.Service<IAPP_msgqueue::IMsgQueue>(L"core_msgqueue");
        ASSERT_NE(queue, nullptr);
        Collector collector;
        queue->AddCallBack(&collector);
        ASSERT_EQ(core.Load(TVR_UNLOAD_POSTER_PLUGIN), 0);

        queue->Push(200, reinterpret_cast<void*>(1), nullptr, nullptr, nullptr, nullptr, nullptr, 4);
        ASSERT_EQ(core.Unload(TVR_UNLOAD_POSTER_PLUGIN), 0);
        queue->Push(200, reinterpret_cast<void*>(2), nullptr, nullptr, nullptr, nullptr, nullptr, 4);
        EXPECT_EQ(counters.released.load(), 1) << "the plug-in's message is released before its library goes";
        EXPECT_EQ(counters.ran.load(), 1) << "the timer's functor ran before its library went";
        EXPECT_EQ(counters.dropped.load(), 1);

        while (queue->CallMsgQueue(1) > 0) {
        }
        {
            std::lock_guard<std::mutex> hold(collector.lock);
            EXPECT_EQ(collector.ids, (std::vector<int>{1, 2})) << "only the plug-in's message was taken out";
        }
        queue->RemoveCallBack(&collector);
        EXPECT_EQ(core.Unload(), 0);
        core.core()->UnregisterInterface(handle);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counters.released.load(), 1) << "released exactly once";
    EXPECT_EQ(counters.ran.load(), 1);
}

TEST(MainCore, StartsWithoutAnApplicationObject) {
    Core core;
    ASSERT_EQ(core.Load(), 0);
    EXPECT_NE(core.Service<IAPP_msgqueue::IMsgQueue>(L"core_msgqueue"), nullptr);
    EXPECT_EQ(core.Service<void>(L"core_networkpump"), nullptr) << "no loop to step on";
    // Loaded once only: a second load changes nothing.
    EXPECT_EQ(core.Load(), 0);
}

}  // namespace
