// The embedded browser's cost as a user meets it.
//
// BM_FirstWindowToLoadEnd: CreateBrowserWnd + Create of the store page (from
// the development platform on 127.0.0.1) to the page's load end, in a fresh
// process: the engine's start is included. Measured once.
// BM_NextWindowToLoadEnd: the same for one more window while the first stays
// open (the engine runs); the window is destroyed after each iteration.
// Counter pss_MB: the proportional set size of this process and every process
// it started (the engine's helper processes, not the development platform)
// with the first store page open; counter processes: how many they are.
//
// The program runs with HOME and the XDG folders in a temporary folder.
#include "IAppCore.h"
#include "IBrowserMgr.h"
#include "IPluginMagr.h"

#include "DevPlatformProcess.h"
#include "duilib/UIBase.h"
#include "duilib/UIManager.h"
#include "webscheme/ClientScheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

IBrowserMgr* g_mgr = nullptr;
std::string g_storeUrl;
int g_serverPid = -1;  // the development platform: a child, but not the client's

class HostWindow : public DuiLib::CWindowWnd {
public:
    HostWindow() { Create(nullptr, L"browser bench", DuiLib::WS_POPUP | DuiLib::WS_VISIBLE, 0, 0, 0, 1000, 700); }
    ~HostWindow() override {
        if (DuiLib::IsWindow(m_hWnd))
            DuiLib::DestroyWindow(m_hWnd);
    }

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"BrowserBenchHost"; }
};

// Creates a browser on the store page and runs the event loop until its load
// end; the seconds it took, or a negative number on time-out.
double OpenStorePage(HostWindow& host, IBrowserWnd*& wnd) {
    bool ended = false;
    QElapsedTimer timer;
    timer.start();
    wnd = g_mgr->CreateBrowserWnd();
    wnd->Create(host.GetHWND(), DuiLib::RECT{0, 0, 1000, 700}, nullptr, [&ended] { ended = true; }, nullptr,
                g_storeUrl.c_str(), 0);
    while (!ended && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return ended ? static_cast<double>(timer.nsecsElapsed()) / 1e9 : -1.0;
}

long PssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

// This process and all its descendants but the development platform.
std::vector<int> ProcessTree() {
    std::map<int, std::vector<int>> children;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            int ppid = 0;
            rest >> state >> ppid;
            children[ppid].push_back(pid);
        }
        ::closedir(d);
    }
    std::vector<int> tree{static_cast<int>(::getpid())};
    for (size_t i = 0; i < tree.size(); ++i)
        for (int c : children[tree[i]])
            if (c != g_serverPid)
                tree.push_back(c);
    return tree;
}

std::unique_ptr<HostWindow> g_firstHost;
IBrowserWnd* g_first = nullptr;

void BM_FirstWindowToLoadEnd(benchmark::State& state) {
    for (auto _ : state) {
        g_firstHost = std::make_unique<HostWindow>();
        const double s = OpenStorePage(*g_firstHost, g_first);
        if (s < 0) {
            state.SkipWithError("the store page did not load");
            return;
        }
        state.SetIterationTime(s);
    }
    // Let the page settle (first paint, helper processes up) before weighing.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    long pss = 0;
    const std::vector<int> tree = ProcessTree();
    for (int pid : tree)
        pss += PssKb(pid);
    state.counters["pss_MB"] = static_cast<double>(pss) / 1024.0;
    state.counters["processes"] = static_cast<double>(tree.size());
}
BENCHMARK(BM_FirstWindowToLoadEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NextWindowToLoadEnd(benchmark::State& state) {
    HostWindow host;
    for (auto _ : state) {
        IBrowserWnd* wnd = nullptr;
        const double s = OpenStorePage(host, wnd);
        g_mgr->DestroyBrowserWnd(wnd);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (s < 0) {
            state.SkipWithError("the store page did not load");
            return;
        }
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_NextWindowToLoadEnd)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A private home: the browser's profile and the settings go there.
    std::string tmpl = (fs::temp_directory_path() / "tvr-browser-bench-XXXXXX").string();
    const std::string root = ::mkdtemp(tmpl.data());
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::string dir = root + "/" + var;
        fs::create_directories(dir);
        ::setenv(var, dir.c_str(), 1);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    Platform::PrepareWebEngine();
    benchmark::Initialize(&argc, argv);

    devplatform::DevPlatformProcess platform;
    if (!platform.start()) {
        std::fprintf(stderr, "development platform: %s\n", platform.lastError().c_str());
        return 1;
    }
    platform.writeClientSettings();
    g_storeUrl = platform.httpBase() + "/";
    g_serverPid = platform.pid();

    int result = 1;
    {
        QApplication app(argc, argv);
        void* coreLibrary = ::dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto create = coreLibrary ? reinterpret_cast<PFN_Instance_CreateIAppCore>(
                                        ::dlsym(coreLibrary, "Instance_CreateIAppCore"))
                                  : nullptr;
        IAPP_interface::IAppCore* core = create ? create() : nullptr;
        void* loader = nullptr;
        void* service = nullptr;
        const std::string plugin = TVR_BROWSER_PLUGIN;
        const std::wstring pluginPath(plugin.begin(), plugin.end());
        if (core && core->QueryInterface(L"core_pluginmagr", &loader) == 0 &&
            static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(pluginPath.c_str()) == 0 &&
            core->QueryInterface(TvrBrowser::kServiceName, &service) == 0) {
            g_mgr = static_cast<IBrowserMgr*>(service);
            benchmark::RunSpecifiedBenchmarks();
            if (g_first)
                g_mgr->DestroyBrowserWnd(g_first);
            g_firstHost.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            static_cast<IAPP_interface::IPluginMagr*>(loader)->UnloadPlugin(pluginPath.c_str());
            result = 0;
        } else {
            std::fprintf(stderr, "the browser plug-in did not load\n");
        }
        if (auto destroy = coreLibrary ? reinterpret_cast<PFN_Instance_DestroyIAppCore>(
                                             ::dlsym(coreLibrary, "Instance_DestroyIAppCore"))
                                       : nullptr)
            destroy();
    }
    benchmark::Shutdown();
    platform.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return result;
}
