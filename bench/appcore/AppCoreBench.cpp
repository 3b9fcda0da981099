// SendEvent to the eight handlers a running client has, and QueryInterface
// over a registry of the client's size and a larger one.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "IEvent.h"
#include "IEventHandler.h"
#include "appcore/AppCoreExports.h"

namespace {

using IAPP_interface::IAppCore;
using IAPP_interface::IEvent;

class CountingHandler final : public IAPP_interface::IEventHandler {
public:
    int OnEvent(uint32_t hcode, intptr_t p0, intptr_t, intptr_t, intptr_t) override
    {
        m_sum += hcode + static_cast<uint64_t>(p0);
        benchmark::DoNotOptimize(m_sum);
        return 0;
    }

private:
    uint64_t m_sum = 0;
};

IEvent* Events(IAppCore* core)
{
    void* found = nullptr;
    core->QueryInterface(L"core_eventmagr", &found);
    return static_cast<IEvent*>(found);
}

// The eight handlers of a running client, registered while it lives at the
// levels the client's plug-ins use: request core 2; main window, chat and login
// 3; common library, tray and main core 4; resource manager 5.
class ClientHandlers {
public:
    explicit ClientHandlers(IEvent* events) : m_events(events)
    {
        const int levels[8] = {2, 3, 3, 3, 4, 4, 4, 5};
        for (size_t i = 0; i < m_handlers.size(); ++i)
            m_events->RegisterHandler(levels[i], &m_handlers[i]);
    }
    ~ClientHandlers()
    {
        for (auto& h : m_handlers)
            m_events->UnregisterHandler(&h);
    }
    ClientHandlers(const ClientHandlers&) = delete;
    ClientHandlers& operator=(const ClientHandlers&) = delete;

private:
    IEvent* m_events;
    std::array<CountingHandler, 8> m_handlers;
};

void BM_SendEvent_8Handlers(benchmark::State& state)
{
    IAppCore* core = Instance_CreateIAppCore();
    ClientHandlers handlers(Events(core));
    intptr_t n = 0;
    for (auto _ : state)
        core->SendEvent(901, ++n, 0, 0, 0, 5);
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_SendEvent_8Handlers);

// The same with one posted event per send, as queue messages arrive.
void BM_PostThenSendEvent_8Handlers(benchmark::State& state)
{
    IAppCore* core = Instance_CreateIAppCore();
    ClientHandlers handlers(Events(core));
    intptr_t n = 0;
    for (auto _ : state) {
        core->PostEvent(126, ++n, 0, 0, 0, 5);
        core->SendEvent(901, n, 0, 0, 0, 5);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_PostThenSendEvent_8Handlers);

// The names a running client registers, then fillers up to the size asked.
void BM_QueryInterface(benchmark::State& state)
{
    IAppCore* core = Instance_CreateIAppCore();
    std::vector<std::wstring> names = {
        L"ILogConfig",         L"core_msgqueue",       L"core_network",        L"tvr_reqcore",
        L"call_tvrrccore",     L"call_tvrDownloadMgr", L"IMManager",           L"core_TvrMainWnd",
        L"call_tvrBrowserMgr", L"call_tvrloginwnd",    L"call_tvrsettingwnd",  L"call_tvrTrayManager",
        L"core_maincore",      L"core_datamanager",
    };
    for (size_t i = names.size(); i + 3 < static_cast<size_t>(state.range(0)); ++i)
        names.push_back(L"call_service_" + std::to_wstring(i));
    int object = 0;
    std::vector<void*> handles;
    for (const auto& name : names)
        handles.push_back(core->RegisterInterface(name.c_str(), &object));

    size_t i = 0;
    for (auto _ : state) {
        void* found = nullptr;
        core->QueryInterface(names[i].c_str(), &found);
        benchmark::DoNotOptimize(found);
        if (++i == names.size())
            i = 0;
    }
    for (void* h : handles)
        core->UnregisterInterface(h);
}
// Registry sizes, counting the three names of the core itself.
BENCHMARK(BM_QueryInterface)->Arg(24)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
