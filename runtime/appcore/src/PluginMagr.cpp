#include "PluginMagr.h"

#include <dlfcn.h>

#include <algorithm>
#include <optional>

#include "IAppCore.h"
#include "IModuleUnload.h"
#include "PluginEntry.h"

namespace IAPP_interface {

namespace {

// Wide strings hold UTF-32 here; file names are UTF-8. A path that holds
// something other than Unicode scalar values names no file.
std::optional<std::string> ToUtf8Path(const std::wstring& wide)
{
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        const auto c = static_cast<char32_t>(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::nullopt;
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The service's type information lives in the library that registered it,
// which this one does not link; the sanitizer build's dynamic-type check would
// need it.
__attribute__((no_sanitize("vptr"))) void TellUnload(IModuleUnload* hook, void* handle)
{
    hook->BeforeModuleUnload(handle);
}

template <typename Fn>
Fn LookUp(void* handle, const char* symbol)
{
    return reinterpret_cast<Fn>(dlsym(handle, symbol));
}

}  // namespace

CPluginMagr::CPluginMagr(IAppCore* core) : m_core(core) {}

CPluginMagr::~CPluginMagr()
{
    UnloadAllPlugins();
}

int CPluginMagr::LoadPlugin(const wchar_t* path)
{
    if (path == nullptr || path[0] == L'\0')
        return -1;
    std::wstring key(path);
    if (m_modules.count(key) != 0)
        return 0;

    const std::optional<std::string> file = ToUtf8Path(key);
    if (!file)
        return -1;
    void* handle = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return -1;
    auto startup = LookUp<PFN_Dll_Startup>(handle, "Dll_Startup");
    if (startup == nullptr) {
        dlclose(handle);
        return -1;
    }
    if (startup(m_core) != 0) {
        // Undo whatever the failed start-up managed to register.
        ShutdownAndClose(handle);
        return -1;
    }
    m_modules[key] = std::make_unique<Module>(Module{handle});
    m_loadOrder.push_back(std::move(key));
    return 0;
}

int CPluginMagr::UnloadPlugin(const wchar_t* path)
{
    if (path == nullptr || path[0] == L'\0')
        return -1;
    auto it = m_modules.find(path);
    if (it == m_modules.end())
        return 0;
    const std::wstring key = it->first;
    void* handle = it->second->handle;
    // Forgotten before Dll_Shutdown runs, so that a call back into the loader
    // from there sees the library as gone.
    m_modules.erase(it);
    ShutdownAndClose(handle);
    m_loadOrder.erase(std::remove(m_loadOrder.begin(), m_loadOrder.end(), key),
                      m_loadOrder.end());
    return 0;
}

void CPluginMagr::UnloadAllPlugins()
{
    // Newest first, so each Dll_Shutdown runs while every plug-in loaded
    // before it is still there. The entry is taken off the order before its
    // Dll_Shutdown runs: a plug-in that loads or unloads another from there
    // leaves the walk valid, and what it loads is unloaded next.
    while (!m_loadOrder.empty()) {
        const std::wstring key = std::move(m_loadOrder.back());
        m_loadOrder.pop_back();
        auto it = m_modules.find(key);
        if (it == m_modules.end())
            continue;
        void* handle = it->second->handle;
        m_modules.erase(it);
        ShutdownAndClose(handle);
    }
}

void CPluginMagr::ShutdownAndClose(void* handle)
{
    if (auto shutdown = LookUp<PFN_Dll_Shutdown>(handle, "Dll_Shutdown"))
        shutdown();
    // After Dll_Shutdown, which may still queue or post on its way out (and
    // stops its threads); the owner of the queue unregisters the service in
    // its own Dll_Shutdown, so it is not asked about itself.
    void* hook = nullptr;
    if (m_core != nullptr && m_core->QueryInterface(L"core_moduleunload", &hook) == 0 && hook != nullptr)
        TellUnload(static_cast<IModuleUnload*>(hook), handle);
    dlclose(handle);
}

}  // namespace IAPP_interface
