#pragma once

#include <memory>

#include "IAppCore.h"

namespace IAPP_interface {

class InterfaceRegistry;
class CPluginMagr;
class CPluginLst;
class CEventMagr;

// The one application core of the process, built when the library is loaded
// and destroyed when it is unloaded (AppCoreExports.cpp). Registers its own
// services as "core_pluginmagr", "core_pluginlst" and "core_eventmagr".
//
// Thread: the registry and the event operations may be called on any thread;
// the fallback load of QueryInterface runs on the caller's thread outside the
// registry lock. Events 1 and 2 are sent on the thread that (un)registered.
class CAppCoreImpl final : public IAppCore {
public:
    CAppCoreImpl();
    ~CAppCoreImpl() override;
    CAppCoreImpl(const CAppCoreImpl&) = delete;
    CAppCoreImpl& operator=(const CAppCoreImpl&) = delete;

    void* RegisterInterface(const wchar_t* name, void* pInterface) override;
    int UnregisterInterface(void* handle) override;
    int QueryInterface(const wchar_t* name, void** out) override;
    int SendEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                  intptr_t param3, uint32_t levelRange) override;
    int PostEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                  intptr_t param3, uint32_t levelRange) override;

    // The host's shut-down: the event manager's ClearHandlers, then the
    // loader's UnloadAllPlugins. The core stays usable afterwards.
    void Shutdown();

private:
    std::unique_ptr<InterfaceRegistry> m_registry;
    void* m_pluginMagrHandle = nullptr;
    std::unique_ptr<CPluginMagr> m_pluginMagr;
    void* m_pluginLstHandle = nullptr;
    std::unique_ptr<CPluginLst> m_pluginLst;
    void* m_eventMagrHandle = nullptr;
    std::unique_ptr<CEventMagr> m_eventMagr;
};

}  // namespace IAPP_interface
