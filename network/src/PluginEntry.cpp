// The network plug-in's entry points.
#include "NetworkAdapter.h"
#include "PluginEntry.h"

#include <boost/make_shared.hpp>

namespace {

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
