#include "LoginTestSupport.h"

#include "IEvent.h"
#include "INetwork.h"
#include "util/StringEncoding.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QCoreApplication>

namespace logintest {

namespace fs = std::filesystem;

namespace {

devplatform::DevPlatformProcess* g_server = nullptr;
std::string g_openerLog;

std::string BinPath(const std::string& file) {
    const char* dir = std::getenv("TVR_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + file;
}

std::wstring Wide(const std::string& s) { return Util::StringEncoding::fromUtf8(s); }

}  // namespace

devplatform::DevPlatformProcess& Server() { return *g_server; }

void LoginEnvironment::SetUp() {
    g_server = new devplatform::DevPlatformProcess();
    ASSERT_TRUE(g_server->start()) << g_server->lastError();
    // The activation page carries the password: only over HTTPS.
    ASSERT_TRUE(g_server->writeClientSettings({{"RegistrationHost", g_server->httpsBase()},
                                               {"PlayerZoneHost", g_server->httpBase()},
                                               {"PasswordKey", "Kp4wZr8mQ2vN7xLc"}}));
    const fs::path bin = fs::path(std::getenv("HOME")) / "fake-bin";
    fs::create_directories(bin);
    g_openerLog = (bin / "opened.log").string();
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\n# Records its arguments: their number, then the first.\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '"
               << g_openerLog << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

void LoginEnvironment::TearDown() {
    delete g_server;
    g_server = nullptr;
}

std::vector<std::string> OpenedPages() {
    std::vector<std::string> pages;
    std::ifstream in(g_openerLog);
    for (std::string line; std::getline(in, line);) pages.push_back(line);
    return pages;
}

void ClearOpenedPages() { std::error_code ec; fs::remove(g_openerLog, ec); }

std::vector<std::string> ActionReports() {
    std::vector<std::string> reports;
    for (const Json::Value& request : g_server->requests("/api/push.do")) {
        std::string body = request["body"].asString();
        if (body.rfind("json=", 0) == 0) body = body.substr(5);
        // The form body may arrive percent-encoded.
        std::string decoded;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '%' && i + 2 < body.size()) {
                decoded += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += body[i] == '+' ? ' ' : body[i];
            }
        }
        Json::Value record;
        if (!Json::Reader().parse(decoded, record) && !Json::Reader().parse(body, record)) continue;
        if (record["cmd"].asString() != "platform_log") continue;
        reports.push_back(record["data"]["type"].asString() + "/" + record["data"]["param1"].asString());
    }
    return reports;
}

void SetAccountFlags(bool captchaRequired, bool activated) {
    Json::Value flags;
    flags["captcha_required"] = captchaRequired;
    flags["activated"] = activated;
    flags["server_error"] = "";
    ASSERT_TRUE(g_server->setData("account", flags));
}

LoginRuntime::LoginRuntime() {
    m_coreLib = ::dlopen(BinPath("libTvrAppCore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_coreLib) {
        ADD_FAILURE() << ::dlerror();
        return;
    }
    auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(m_coreLib, "Instance_CreateIAppCore"));
    m_destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(m_coreLib, "Instance_DestroyIAppCore"));
    m_core = create ? create() : nullptr;
    if (!m_core) {
        ADD_FAILURE() << "no application core";
        return;
    }
    m_queueHandle = m_core->RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(&m_queue));
    for (const char* plugin : {"libTvrRequestCore.so", "libTvrNetwork.so", "libTvrSettingWnd.so"})
        EXPECT_EQ(LoadPlugin(plugin), 0) << plugin;
}

LoginRuntime::~LoginRuntime() {
    if (m_login) m_login->Uninit();
    if (m_core) {
        m_destroy();
        m_core->UnregisterInterface(m_queueHandle);
    }
    m_login.reset();
    if (m_coreLib) ::dlclose(m_coreLib);
}

int LoginRuntime::LoadPlugin(const std::string& file) {
    auto* loader = Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr");
    return loader ? loader->LoadPlugin(Wide(BinPath(file)).c_str()) : -1;
}

CLoginWndCore& LoginRuntime::StartLogin() {
    m_login = std::make_unique<CLoginWndCore>(m_core);
    m_login->Init();
    return *m_login;
}

void LoginRuntime::Step() {
    QCoreApplication::processEvents();
    if (auto* net = Service<IAPP_interface::INetwork>(L"core_network")) net->CallUpdate();
    while (m_queue.CallMsgQueue(1) > 0) {
    }
}

bool LoginRuntime::RunUntil(const std::function<bool()>& pred, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        Step();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

void LoginRuntime::RunFor(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string GrabFolder() {
    const char* dir = std::getenv("TVR_GRAB_DIR");
    const std::string folder = dir ? dir : (fs::temp_directory_path() / "tvr-grabs").string();
    fs::create_directories(folder);
    return folder;
}

}  // namespace logintest
