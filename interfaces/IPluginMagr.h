#pragma once
// The application core's plug-in loader, registered as "core_pluginmagr".

namespace IAPP_interface {

// Loads plug-in libraries by path and runs their Dll_Startup / Dll_Shutdown
// (see PluginEntry.h). No lock of its own: call it from the user-interface
// thread, which loads and unloads the plug-ins. Owned by the application core.
class IPluginMagr {
public:
    // path is compared exactly, as given. 0 when loaded now or loaded before
    // (Dll_Startup then runs only once); -1 for a null or empty path, a library
    // that cannot be loaded, lacks Dll_Startup, or whose Dll_Startup did not
    // return 0 (its Dll_Shutdown has then run and it is unloaded again).
    virtual int LoadPlugin(const wchar_t* path) = 0;
    // Runs Dll_Shutdown and unloads the library. 0 (also when it was not
    // loaded), or -1 for a null or empty path.
    virtual int UnloadPlugin(const wchar_t* path) = 0;

protected:
    ~IPluginMagr() = default;
};

}  // namespace IAPP_interface
