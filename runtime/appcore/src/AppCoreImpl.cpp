#include "AppCoreImpl.h"

#include <string>

#include "EventMagr.h"
#include "IEventHandler.h"
#include "IPluginList.h"
#include "InterfaceRegistry.h"
#include "PluginLst.h"
#include "PluginMagr.h"

namespace IAPP_interface {

namespace {
// Events 1 and 2 reach every level, 0 to 5.
constexpr uint32_t kAllLevels = 5;
}  // namespace

CAppCoreImpl::CAppCoreImpl() : m_registry(std::make_unique<InterfaceRegistry>(this))
{
    // The loader and the list register before the event manager exists, so
    // their registration events go nowhere; nobody sees events for the
    // core's own names.
    m_pluginMagr = std::make_unique<CPluginMagr>(this);
    if (m_pluginMagrHandle == nullptr)
        m_pluginMagrHandle = RegisterInterface(L"core_pluginmagr", static_cast<IPluginMagr*>(m_pluginMagr.get()));
    m_pluginLst = std::make_unique<CPluginLst>(this);
    if (m_pluginLstHandle == nullptr)
        m_pluginLstHandle = RegisterInterface(L"core_pluginlst", static_cast<IPluginList*>(m_pluginLst.get()));
    m_eventMagr = std::make_unique<CEventMagr>(this);
    if (m_eventMagrHandle == nullptr)
        m_eventMagrHandle = RegisterInterface(L"core_eventmagr", static_cast<IEvent*>(m_eventMagr.get()));
}

// Runs when the library is unloaded, normally after Shutdown has left no
// handlers and no plug-ins. Whatever is left is shut down here, in an order
// where each part still finds the ones it calls: a plug-in unloaded by the
// loader's destructor may still unregister its names, and its events then go
// nowhere.
CAppCoreImpl::~CAppCoreImpl()
{
    UnregisterInterface(m_pluginMagrHandle);
    m_pluginMagrHandle = nullptr;
    UnregisterInterface(m_eventMagrHandle);
    m_eventMagrHandle = nullptr;
    m_eventMagr.reset();
    m_pluginLst.reset();
    m_pluginMagr.reset();
    m_registry.reset();
}

void* CAppCoreImpl::RegisterInterface(const wchar_t* name, void* pInterface)
{
    if (name == nullptr || pInterface == nullptr || !m_registry)
        return nullptr;
    void* handle = m_registry->Add(name, pInterface);
    if (handle != nullptr)
        SendEvent(E_EVENT_HCODE_INTERFACE_REGISTERED, 0, reinterpret_cast<intptr_t>(name), 0, 0, kAllLevels);
    return handle;
}

int CAppCoreImpl::UnregisterInterface(void* handle)
{
    if (handle == nullptr)
        return -1;
    std::wstring removed;
    if (m_registry && m_registry->Remove(handle, &removed))
        SendEvent(E_EVENT_HCODE_INTERFACE_UNREGISTERED, 0, reinterpret_cast<intptr_t>(removed.c_str()), 0, 0,
                  kAllLevels);
    return 0;
}

int CAppCoreImpl::QueryInterface(const wchar_t* name, void** out)
{
    if (name == nullptr || out == nullptr || !m_registry)
        return -1;
    if (m_registry->Find(name, out))
        return 0;
    if (!m_pluginLst || !m_pluginMagr)
        return -1;
    // The library's Dll_Startup runs here, outside the registry lock, and is
    // expected to register the name.
    PluginRecord record;
    if (m_pluginLst->GetPlugin(name, &record) != 0 || m_pluginMagr->LoadPlugin(record.path) != 0)
        return -1;
    return m_registry->Find(name, out) ? 0 : -1;
}

int CAppCoreImpl::SendEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3,
                            uint32_t levelRange)
{
    if (!m_eventMagr)
        return -1;
    return m_eventMagr->SendEvent(hcode, param0, param1, param2, param3, levelRange);
}

int CAppCoreImpl::PostEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3,
                            uint32_t levelRange)
{
    if (!m_eventMagr)
        return -1;
    return m_eventMagr->PostEvent(hcode, param0, param1, param2, param3, levelRange);
}

void CAppCoreImpl::Shutdown()
{
    if (m_eventMagr)
        m_eventMagr->ClearHandlers();
    if (m_pluginMagr)
        m_pluginMagr->UnloadAllPlugins();
}

}  // namespace IAPP_interface
