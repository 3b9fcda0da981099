#pragma once
// Test support of the window plug-ins (target TvrPluginTestSupport): the real
// application core loaded as the host loads it, a stand-in "core_TvrMainWnd"
// and a stand-in request core that record what they are asked, and loading a
// plug-in of the program folder through the core's plug-in loader.
// User-interface (test) thread only.
#include "IAppCore.h"
#include "ITvrMainWnd.h"
#include "ITvrReqCore.h"
#include "RefusingReqCore.h"

#include <string>
#include <vector>

namespace plugintest {

// Records every call; GetUserName answers userName.
class RecordingMainWnd : public ITvrMainWnd {
public:
    bool CreateMainWnd(const std::wstring& commandLine) override;
    void HideMainWnd() override;
    void ExitApp() override;
    void GetUserId(std::wstring* userId) override;
    void GetUserName(std::wstring* userName) override;
    void OnTrayCommand(const std::wstring& command) override;
    void OnRedirect(const std::wstring& url) override;
    void ShowTusiTip(const std::wstring& text) override;

    std::vector<std::wstring> calls;  // "ExitApp", "OnTrayCommand:shop", "OnRedirect:http://..."
    std::wstring userName;
};

// Records the action reports (their action text, "ins" for 2001...); every
// other request is refused.
class RecordingReqCore : public RefusingReqCore {
public:
    std::vector<std::string> actions;  // "<log type>/<action>[/<value1>]"

    int ActionReport(const char* name, const char* type, const char* value1, const char*, const char*,
                     const char*, const RequestUserData*) override;
};

// The real application core of the program folder ($TVR_BIN_DIR), with the
// two stand-ins registered ("core_TvrMainWnd", "tvr_reqcore"). Destroying it
// shuts the core down, which unloads the plug-ins.
class CoreHarness {
public:
    CoreHarness();
    ~CoreHarness();
    CoreHarness(const CoreHarness&) = delete;
    CoreHarness& operator=(const CoreHarness&) = delete;

    // Empty when the core was made, else what went wrong.
    const std::string& error() const { return m_error; }
    IAPP_interface::IAppCore* core() const { return m_core; }
    // Loads "<program folder>/<file>" through the core's plug-in loader; 0 on success.
    int LoadPlugin(const std::string& file);
    // The registered service, or null.
    void* Query(const wchar_t* name);
    // Shuts the core down now (unloading the plug-ins); the destructor does it
    // otherwise.
    void Shutdown();

    RecordingMainWnd mainWnd;
    RecordingReqCore reqCore;

private:
    void* m_lib = nullptr;
    IAPP_interface::IAppCore* m_core = nullptr;
    std::string m_error;
};

// The program folder ($TVR_BIN_DIR, else ".").
std::string BinDir();

}  // namespace plugintest
