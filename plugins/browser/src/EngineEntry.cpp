// Entry points of libTvrChromeEngine.so.
#include "EngineEntry.h"

#include "CBrowserMgr.h"
#include "PluginEntry.h"
#include "util/Log.h"
#include "webscheme/ClientScheme.h"

#include <new>

extern "C" {

// The engine's window manager. The library's log opens the plug-in's file
// first, and the client scheme is registered (the engine takes schemes until
// its first profile). Null when out of memory.
TVR_PLUGIN_EXPORT IBrowserMgr* TvrChromeEngine_Start(const wchar_t* logPath, int logLevel) {
    if (logPath && *logPath)
        Util::Log::initialize(0x88, static_cast<Util::Log::Level>(logLevel), "TvrChromeWnd", logPath, nullptr);
    Platform::PrepareWebEngine();
    return new (std::nothrow) TvrChromeWnd::CBrowserMgr();
}

// Closes the windows the manager still has and deletes it.
TVR_PLUGIN_EXPORT void TvrChromeEngine_Stop(IBrowserMgr* mgr) {
    delete static_cast<TvrChromeWnd::CBrowserMgr*>(mgr);
}

}  // extern "C"
