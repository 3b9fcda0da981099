#pragma once
// Test support (target TvrCommTestSupport; link TvrComm and TvrBase too): the
// real application core of the program folder ($TVR_BIN_DIR, else "."),
// loaded as the host loads it, with the process's message queue registered as
// "core_msgqueue" (what the main-core plug-in does first), for the end-to-end
// tests that run plug-ins on it. The test's thread plays the user-interface
// thread and drains queue() itself.
//
// shutdown() (or the destructor) does what the host does at exit: the core
// unloads every plug-in, newest first, then the queue is taken away; the
// library itself is closed by the destructor. As the main core does, it
// registers "core_moduleunload": the queued messages of each plug-in are
// released before its library is closed. A runtime whose own members must
// outlive the plug-ins' unloading (event handlers, a login core) calls
// shutdown() first in its destructor.
#include "IAppCore.h"
#include "IModuleUnload.h"
#include "IPluginMagr.h"
#include "comm/MsgQueue.h"
#include "util/StringEncoding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class LoadedAppCore {
public:
    LoadedAppCore() {
        m_lib = ::dlopen(BinPath("libTvrAppCore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_lib) {
            ADD_FAILURE() << ::dlerror();
            return;
        }
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(m_lib, "Instance_CreateIAppCore"));
        m_destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(m_lib, "Instance_DestroyIAppCore"));
        m_core = create ? create() : nullptr;
        if (!m_core) {
            ADD_FAILURE() << "no application core";
            return;
        }
        m_queueHandle = m_core->RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(&m_queue));
        m_unloadHandle = m_core->RegisterInterface(L"core_moduleunload",
                                                   static_cast<IAPP_interface::IModuleUnload*>(&m_unload));
    }
    ~LoadedAppCore() {
        shutdown();
        if (m_lib)
            ::dlclose(m_lib);
    }
    LoadedAppCore(const LoadedAppCore&) = delete;
    LoadedAppCore& operator=(const LoadedAppCore&) = delete;

    // "<program folder>/<file>".
    static std::string BinPath(const std::string& file) {
        const char* dir = std::getenv("TVR_BIN_DIR");
        return std::string(dir ? dir : ".") + "/" + file;
    }

    // Null when the core could not be made (the test has failed then).
    IAPP_interface::IAppCore* core() const { return m_core; }
    IAPP_msgqueue::CMsgQueue& queue() { return m_queue; }

    // The registered service, or null.
    template <class T>
    T* Service(const wchar_t* name) {
        void* found = nullptr;
        return m_core && m_core->QueryInterface(name, &found) == 0 ? static_cast<T*>(found) : nullptr;
    }
    // Loads "<program folder>/<file>" through the core's plug-in loader; 0 on
    // success.
    int LoadPlugin(const std::string& file) {
        auto* loader = Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr");
        return loader ? loader->LoadPlugin(Util::StringEncoding::fromUtf8(BinPath(file)).c_str()) : -1;
    }

    // The host's shut-down (see above); once.
    void shutdown() {
        if (!m_core)
            return;
        m_destroy();
        m_core->UnregisterInterface(m_unloadHandle);
        m_core->UnregisterInterface(m_queueHandle);
        m_core = nullptr;
    }

    // Queued messages released for unloading plug-ins so far.
    int releasedAtUnload() const { return m_unload.released; }

private:
    struct UnloadHook : IAPP_interface::IModuleUnload {
        explicit UnloadHook(IAPP_msgqueue::CMsgQueue& q) : queue(q) {}
        void BeforeModuleUnload(void* module) override { released += queue.ReleaseModule(module); }
        IAPP_msgqueue::CMsgQueue& queue;
        int released = 0;
    };

    void* m_lib = nullptr;
    PFN_Instance_DestroyIAppCore m_destroy = nullptr;
    IAPP_interface::IAppCore* m_core = nullptr;
    IAPP_msgqueue::CMsgQueue m_queue;
    void* m_queueHandle = nullptr;
    UnloadHook m_unload{m_queue};
    void* m_unloadHandle = nullptr;
};
