/*
 * Loads the application core library from BinDir, creates the core through its exported factory
 * and registers the two recording classes under the names plug-ins look up. LoadPlugin and Query
 * both go through the core's QueryInterface. Shutdown calls the exported destroy function before
 * unloading the library. The recording classes only append a text for each call, so tests compare
 * those lists.
 */
#include "PluginHarness.h"

#include "IPluginMagr.h"
#include "util/StringEncoding.h"

#include <cstdlib>
#include <dlfcn.h>

namespace plugintest {

bool RecordingMainWnd::CreateMainWnd(const std::wstring& commandLine) {
    calls.push_back(L"CreateMainWnd:" + commandLine);
    return true;
}
void RecordingMainWnd::HideMainWnd() { calls.push_back(L"HideMainWnd"); }
void RecordingMainWnd::ExitApp() { calls.push_back(L"ExitApp"); }
void RecordingMainWnd::GetUserId(std::wstring*) { calls.push_back(L"GetUserId"); }
void RecordingMainWnd::GetUserName(std::wstring* name) {
    calls.push_back(L"GetUserName");
    if (name && !userName.empty()) *name = userName;
}
void RecordingMainWnd::OnTrayCommand(const std::wstring& command) { calls.push_back(L"OnTrayCommand:" + command); }
void RecordingMainWnd::OnRedirect(const std::wstring& url) { calls.push_back(L"OnRedirect:" + url); }
void RecordingMainWnd::ShowTusiTip(const std::wstring& text) { calls.push_back(L"ShowTusiTip:" + text); }

int RecordingReqCore::ActionReport(const char* name, const char* type, const char* value1, const char*, const char*,
                                   const char*, const RequestUserData*) {
    std::string action = std::string(name ? name : "") + "/" + (type ? type : "");
    // An empty or null value1 is left out: ("client_log", "ins", null) gives "client_log/ins", and
    // ("user_log", "sysset", "calogin") gives "user_log/sysset/calogin".
    if (value1 && *value1) action += std::string("/") + value1;
    actions.push_back(action);
    return 0;
}

std::string BinDir() {
    const char* dir = std::getenv("TVR_BIN_DIR");
    return dir ? dir : ".";
}

CoreHarness::CoreHarness() {
    m_lib = dlopen((BinDir() + "/libTvrAppCore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_lib) {
        // m_core stays null, so LoadPlugin then returns -1 and Query returns null.
        m_error = dlerror();
        return;
    }
    auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(dlsym(m_lib, "Instance_CreateIAppCore"));
    m_core = create ? create() : nullptr;
    if (!m_core) {
        m_error = "the application core could not be made";
        return;
    }
    m_core->RegisterInterface(L"core_TvrMainWnd", static_cast<ITvrMainWnd*>(&mainWnd));
    m_core->RegisterInterface(L"tvr_reqcore", static_cast<ITvrReqCore*>(&reqCore));
}

CoreHarness::~CoreHarness() { Shutdown(); }

void CoreHarness::Shutdown() {
    // Returns early once the library is unloaded, so the destructor after an explicit Shutdown
    // does nothing.
    if (!m_lib) return;
    // Called before dlclose because the destroy function lives inside the library.
    if (auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(dlsym(m_lib, "Instance_DestroyIAppCore")))
        destroy();
    dlclose(m_lib);
    m_lib = nullptr;
    m_core = nullptr;
}

int CoreHarness::LoadPlugin(const std::string& file) {
    void* loader = nullptr;
    // -1 when there is no core or no plug-in loader; otherwise the loader's own result.
    if (!m_core || m_core->QueryInterface(L"core_pluginmagr", &loader) != 0 || !loader) return -1;
    const std::wstring path = Util::StringEncoding::fromUtf8(BinDir() + "/" + file);
    return static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(path.c_str());
}

void* CoreHarness::Query(const wchar_t* name) {
    void* out = nullptr;
    if (!m_core || m_core->QueryInterface(name, &out) != 0) return nullptr;
    return out;
}

}  // namespace plugintest
