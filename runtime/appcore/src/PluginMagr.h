#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IPluginMagr.h"

namespace IAPP_interface {

class IAppCore;

// The plug-in loader registered as "core_pluginmagr". Libraries are opened
// with dlopen(RTLD_NOW | RTLD_LOCAL) by the path the caller gives (a wide
// string, encoded as UTF-8 for the file system) and keyed by that exact path.
//
// No lock: the host loads and unloads on its user-interface thread, and the
// fallback of QueryInterface loads on its caller's thread. Dll_Startup and
// Dll_Shutdown run on the calling thread, and may call back into the loader.
class CPluginMagr final : public IPluginMagr {
public:
    // core is what every Dll_Startup receives; not owned.
    explicit CPluginMagr(IAppCore* core);
    // Runs UnloadAllPlugins.
    ~CPluginMagr();
    CPluginMagr(const CPluginMagr&) = delete;
    CPluginMagr& operator=(const CPluginMagr&) = delete;

    int LoadPlugin(const wchar_t* path) override;
    int UnloadPlugin(const wchar_t* path) override;

    // Shuts down and unloads every loaded library, newest first.
    void UnloadAllPlugins();

private:
    struct Module {
        void* handle;  // from dlopen
    };

    // Runs Dll_Shutdown when exported, lets "core_moduleunload" (when
    // registered) dispatch or release what still holds the library's code, then
    // closes the library.
    void ShutdownAndClose(void* handle);

    std::map<std::wstring, std::unique_ptr<Module>> m_modules;
    IAppCore* m_core;
    std::vector<std::wstring> m_loadOrder;  // oldest first
};

}  // namespace IAPP_interface
