#pragma once
// Shared by the login plug-in's tests: the client's runtime as the host builds
// it (the real application core and message queue, the request core, the
// network plug-in and the settings plug-in loaded by the core's plug-in
// loader), the login core of this plug-in on it, the development platform with
// the settings that point the client at it, a recording "xdg-open" first on
// PATH, and the action reports read back from the server's request log.
//
// The test's thread is the user-interface thread: Pump() runs Qt's events, the
// network service's update step and the queue, as the host's idle pass does.
#include "DevPlatformProcess.h"
#include "IAppCore.h"
#include "IPluginMagr.h"
#include "ISettingWnd.h"
#include "LoadedAppCore.h"
#include "LoginFrameWnd.h"
#include "LoginWndCore.h"
#include "TestSkin.h"
#include "comm/MsgQueue.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace logintest {

inline constexpr const char* kAccount = "demo";
inline constexpr const char* kPassword = "demo123";
inline constexpr const char* kCaptcha = "1234";

// The program's server, from the environment's SetUp to its TearDown.
devplatform::DevPlatformProcess& Server();

// Starts the server, writes the client settings (the registration host on
// HTTPS, the player zone, the password key) and puts the recording opener
// first on PATH, before any code under test reads a setting.
class LoginEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// The pages handed to "xdg-open", oldest first (one argument each).
std::vector<std::string> OpenedPages();
void ClearOpenedPages();

// The record of a POST /api/push.do request ({"cmd":..,"data":{..}}), null when none.
Json::Value PushRecord(const Json::Value& request);

// The action reports the server received, as "<type>/<param1>" ("login/success").
std::vector<std::string> ActionReports();
// Whether the server received that action report.
bool Reported(const std::string& report);

// The server's requests to `path` whose target or body holds `needle` (all of
// them when it is empty).
int Count(const std::string& path, const std::string& needle = std::string());

// Sets the demo account's flags of the server's login scenarios.
void SetAccountFlags(bool captchaRequired, bool activated);

class LoginRuntime {
public:
    LoginRuntime();
    ~LoginRuntime();
    LoginRuntime(const LoginRuntime&) = delete;
    LoginRuntime& operator=(const LoginRuntime&) = delete;

    template <class T>
    T* Service(const wchar_t* name) {
        return m_app.Service<T>(name);
    }
    IAPP_interface::IAppCore* core() const { return m_app.core(); }
    ISettingWnd* settings() { return Service<ISettingWnd>(TvrSettingWnd::kServiceName); }
    // Loads "<program folder>/<file>" through the core's loader; 0 on success.
    int LoadPlugin(const std::string& file);

    // Makes and initialises the login core (what the plug-in's start-up does).
    CLoginWndCore& StartLogin();
    CLoginWndCore* login() { return m_login.get(); }

    // One idle pass of the host.
    void Step();
    // Steps until pred holds (true) or the time passes (false).
    bool RunUntil(const std::function<bool()>& pred, int ms = 20000);
    void RunFor(int ms);

private:
    LoadedAppCore m_app;
    std::unique_ptr<CLoginWndCore> m_login;
};

// A stand-in for the main frame: a plain window of the frame's class, which
// owns the login window and is disabled while that runs modally.
class MainFrameStandIn : public kittest::LayoutWindow {
public:
    MainFrameStandIn();
    ~MainFrameStandIn() override;
    DuiLib::LPCTSTR GetWindowClassName() const override;
};

// Calls step every few milliseconds, inside modal loops too, until it returns
// true or the returned timer is destroyed.
std::unique_ptr<QTimer> Poll(std::function<bool()> step);

// Where the tests put their window pictures ($TVR_GRAB_DIR or a temporary folder).
std::string GrabFolder();

// Forgets the saved login of earlier tests (the settings files, not the
// deployment settings).
void ResetSavedLogin();

// A test on a fresh runtime, with the skin archive of the program folder and
// helpers to drive a login window.
class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A login window as ShowLogin makes it, but not modal.
    CLoginFrameWnd* OpenWindow();
    DuiLib::CControlUI* Control(const wchar_t* name);
    bool Visible(const wchar_t* name);
    std::string Text(const wchar_t* name);
    void Click(const wchar_t* name);
    // Focuses the field and types the text as the user would.
    void Type(const wchar_t* name, const char* text);
    void Key(int qtKey);
    void Grab(const std::string& view);
    // Runs body inside the next modal loop (ShowLogin), then closes the login
    // window if body did not.
    void InModalLoop(std::function<void()> body);

    std::unique_ptr<LoginRuntime> rt;
    CLoginFrameWnd* wnd = nullptr;
};

}  // namespace logintest
