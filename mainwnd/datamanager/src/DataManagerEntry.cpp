// The data-manager plug-in: registers the game data service
// "call_tvrDataManager" at start-up and takes it back at shut-down.
#include "CDataManager.h"
#include "PluginEntry.h"
#include "util/FilePath.h"
#include "util/Log.h"

#include <memory>

namespace {

// Loader thread only (start-up and shut-down).
struct PluginState {
    // Kept so that Dll_Shutdown can unregister through the same core.
    IAPP_interface::IAppCore* core = nullptr;
    std::unique_ptr<TvrDataManager::CDataManager> service;
    // Null means nothing is registered, so Dll_Shutdown skips the unregister call.
    void* registration = nullptr;
};

// A function-local static, built on first call and shared by start-up and shut-down.
PluginState& State()
{
    static PluginState state;
    return state;
}

}  // namespace

// Answers 0 on success, or -1 for a null core or a failed registration; after a failure the
// service is destroyed, while state.core stays set.
extern "C" int Dll_Startup(IAPP_interface::IAppCore* core)
{
    if (!core)
        return -1;
    PluginState& state = State();
    Util::Log::initialize(0x88, Util::Log::Warning, "TvrDataManager",
                          Util::FilePathUtil::GetAppDataLogPath() + Util::FilePathUtil::GetAppLogFileName() +
                              L"(TvrDataManager).log",
                          nullptr);
    state.core = core;
    state.service = std::make_unique<TvrDataManager::CDataManager>();
    // The service is registered through its IDataInteraction base pointer; ownership stays with
    // state.service.
    state.registration = core->RegisterInterface(TvrDataManager::kServiceName,
                                                 static_cast<IDataInteraction*>(state.service.get()));
    if (!state.registration) {
        TVR_LOG_ERR("TvrDataManager") << "Dll_Startup | \"call_tvrDataManager\" could not be registered.";
        state.service.reset();
        return -1;
    }
    return 0;
}

extern "C" int Dll_Shutdown(void)
{
    PluginState& state = State();
    // Unregistering before destroying the service means no caller can reach it once it is gone;
    // after a failed start-up the null registration skips this.
    if (state.core && state.registration)
        state.core->UnregisterInterface(state.registration);
    state.registration = nullptr;
    state.service.reset();  // closes the open store
    state.core = nullptr;
    return 0;
}
