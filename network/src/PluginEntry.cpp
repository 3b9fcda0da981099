// The network plug-in's entry points.
#include "NetworkAdapter.h"
#include "PluginEntry.h"

#include <QtGlobal>
#include <boost/make_shared.hpp>
#include <dlfcn.h>

namespace {

// Qt Core, which the service's stepper needs, cannot be unloaded cleanly: in a
// process without Qt of its own (a tool or test loading the plug-in) it would
// leave with the plug-in and lose what its start-up allocated. Marking it
// never-unloaded as the plug-in is loaded keeps it for the life of the
// process, as it is in the client, whose host links it.
bool KeepQtCoreLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&qVersion), &info) == 0 || !info.dli_fname)
        return false;
    return ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}
[[maybe_unused]] const bool g_qtCoreKept = KeepQtCoreLoaded();

// The plug-in's state. Dll_Startup and Dll_Shutdown run on the loader's thread
// (the user-interface thread), never at the same time.
struct PluginState {
    IAPP_interface::IAppCore* core = nullptr;
    boost::shared_ptr<network::NetworkAdapter> adapter;
};

PluginState& State() {
    static PluginState state;  // an adapter still there goes with the library
    return state;
}

}  // namespace

extern "C" TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core) {
    if (!core)
        return -1;
    PluginState& state = State();
    state.core = core;
    if (state.adapter)
        return 0;
    state.adapter = boost::make_shared<network::NetworkAdapter>(core);
    state.adapter->start();
    return 0;
}

extern "C" TVR_PLUGIN_EXPORT int Dll_Shutdown(void) {
    PluginState& state = State();
    if (!state.core)
        return 0;
    if (state.adapter) {
        state.adapter->stop();
        state.adapter.reset();
    }
    state.core = nullptr;
    return 0;
}
