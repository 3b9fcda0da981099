// The web session id does not outlive the client. A child process runs the
// browser plug-in as the client does (the real application core, a browser
// window in a kit window, offscreen), signs on at the development platform
// (which sets the session cookie "sid"), is also handed a "sid" with an expiry
// as a platform might send it, and ends as the client ends: window, plug-in,
// application. Then the profile's cookie file on disk is read: no "sid" is in
// it, while an ordinary persistent cookie still is.
//
// The engine writes its cookie file only when it ends, so the check needs a
// process of its own; this program is both (the child runs with --sign-on).
#include "IAppCore.h"
#include "IBrowserMgr.h"
#include "IPluginMagr.h"

#include "DevPlatformProcess.h"
#include "duilib/UIBase.h"
#include "duilib/UIManager.h"
#include "webscheme/ClientScheme.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kUserFolder = "player";
constexpr const char* kSessionId = "SECRET-SESSION-7f3a";

class HostWindow : public DuiLib::CWindowWnd {
public:
    HostWindow() { Create(nullptr, L"cookie test", DuiLib::WS_POPUP | DuiLib::WS_VISIBLE, 0, 0, 0, 800, 600); }
    ~HostWindow() override {
        if (DuiLib::IsWindow(m_hWnd))
            DuiLib::DestroyWindow(m_hWnd);
    }

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"CookieTestHost"; }
};

void FlushDeletions() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The child: sign on, see the cookies arrive, end as the client does. Exit
// code 0 when every step held; a message on stderr otherwise.
int SignOnChild(int argc, char** argv, const std::string& http, const std::string& foreign) {
    QApplication app(argc, argv);
    Platform::PrepareWebEngine();
    const std::string bin = std::getenv("TVR_BIN_DIR") ? std::getenv("TVR_BIN_DIR") : "";
    DuiLib::CPaintManagerUI::SetResourcePath(QString::fromStdString(bin + "/skin/").toStdWString().c_str());
    void* coreLibrary = ::dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto create = coreLibrary ? reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(coreLibrary, "Instance_CreateIAppCore"))
                              : nullptr;
    IAPP_interface::IAppCore* core = create ? create() : nullptr;
    void* loader = nullptr;
    void* service = nullptr;
    const std::string plugin = TVR_BROWSER_PLUGIN;
    const std::wstring pluginPath(plugin.begin(), plugin.end());
    if (!core || core->QueryInterface(L"core_pluginmagr", &loader) != 0 ||
        static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(pluginPath.c_str()) != 0 ||
        core->QueryInterface(TvrBrowser::kServiceName, &service) != 0) {
        std::fprintf(stderr, "the browser plug-in did not load\n");
        return 2;
    }
    auto* mgr = static_cast<IBrowserMgr*>(service);
    int result = 0;
    {
        HostWindow host;
        IBrowserWnd* wnd = mgr->CreateBrowserWnd();
        int loads = 0;
        // The single sign-on sets "sid" for the session and returns to a page
        // that sets a persistent cookie.
        const std::string signOn = http + "/user/login.do?ssid=" + kSessionId + "&r=" + http + "/browser-test/cookies";
        wnd->CreateWithCookiePath(host.GetHWND(), {0, 0, 800, 600}, [] {}, [&] { ++loads; }, nullptr, signOn.c_str(),
                                  kUserFolder, 0);
        // What the cookie store holds, by a visit of the names asked.
        auto visit = [&](const std::set<std::string>& names) {
            std::map<std::string, std::string> seen;
            for (const std::string& name : names)
                wnd->RegisterCookieCallback(name.c_str(), [&seen, name](const char* value, int, int, bool* remove) {
                    if (value)
                        seen[name] = value;
                    *remove = true;
                });
            wnd->VisitCookies();
            return seen;
        };
        const bool signedOn = QTest::qWaitFor([&] {
            const auto seen = visit({"sid", "tvr_expiring"});
            return seen.count("sid") && seen.at("sid") == kSessionId && seen.count("tvr_expiring");
        }, 60000);
        if (!signedOn) {
            std::fprintf(stderr, "the sign-on's cookies did not arrive\n");
            result = 3;
        }
        // A platform that gives its session id an expiry: a page of another
        // host of the platform sets one.
        wnd->LoadURL((foreign + "/browser-test/cookies").c_str());
        const int before = loads;
        if (result == 0 && !QTest::qWaitFor([&] { return loads > before; }, 60000)) {
            std::fprintf(stderr, "the second page did not load\n");
            result = 4;
        }
        wnd->ExecuteJavaScript("document.cookie = 'sid=EXPIRING-SESSION; max-age=86400; path=/';");
        if (result == 0 && !QTest::qWaitFor([&] { return visit({"sid"}).size() == 1; }, 30000)) {
            std::fprintf(stderr, "the expiring sid was not set\n");
            result = 5;
        }
        // Give the engine's periodic cookie write its chance, as a long
        // session would: what is written mid-session must still go at the end.
        QTest::qWait(100);
        mgr->DestroyBrowserWnd(wnd);
        FlushDeletions();
    }
    static_cast<IAPP_interface::IPluginMagr*>(loader)->UnloadPlugin(pluginPath.c_str());
    FlushDeletions();
    if (auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(coreLibrary, "Instance_DestroyIAppCore")))
        destroy();
    return result;
}

// name -> host of every cookie in the profile's cookie file.
std::multimap<std::string, std::string> CookiesOnDisk(const fs::path& file, std::string& error) {
    std::multimap<std::string, std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, host_key FROM cookies", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    } else {
        error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

TEST(BrowserSessionCookies, NoSessionIdIsOnDiskAfterTheEngineEnds) {
    devplatform::DevPlatformProcess platform;
    ASSERT_TRUE(platform.start()) << platform.lastError();
    platform.writeClientSettings();
    const std::string http = platform.httpBase();
    const std::string foreign = "http://localhost:" + std::to_string(platform.httpPort());

    // The child: this program again.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--sign-on", http, foreign};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the signed-on client did not end";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed, status " << status;

    const fs::path cookies =
        fs::path(std::getenv("XDG_CACHE_HOME")) / "tolvaren/Cache/.profiles" / kUserFolder / "Cookies";
    ASSERT_TRUE(fs::exists(cookies)) << cookies;
    std::string error;
    const auto onDisk = CookiesOnDisk(cookies, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(onDisk.count("sid"), 0u) << "the session id is on disk after the client ended";
    EXPECT_EQ(onDisk.count("tvr_expiring"), 2u) << "persistent cookies are kept (one per host)";
    // Nor is the value anywhere in the file's bytes (a deleted row's leftovers).
    std::string bytes;
    {
        std::FILE* f = std::fopen(cookies.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(bytes.find(kSessionId), std::string::npos) << "the session id's value is left in the file";
    platform.stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--sign-on") == 0)
        return SignOnChild(argc, argv, argv[2], argv[3]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
