// The host program's start-up and its idle step.
//
// BM_StartToPluginsLoaded: the real TVR in a program folder of its own (the
// shipped plug-ins, no updater so no version check, offscreen), timed from
// fork to the host's log line that ends plug-in loading (polled every 0.2 ms),
// then asked to close.
//
// BM_IdleStep*: one idle pass (queue drain, resource step) on the main thread
// with the real core and main-core plug-in, empty and with messages queued.
#include "MessageLoop.h"

#include "IAppCore.h"
#include "IMsgQueue.h"
#include "IPluginMagr.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string BinDir() {
    // The benchmarks lie in <build>/bench; the program folder is <build>/bin.
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    return (fs::path(exe).parent_path().parent_path() / "bin").string();
}

std::string ReadAll(const fs::path& folder) {
    std::string all;
    if (!fs::exists(folder))
        return all;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path());
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

void BM_StartToPluginsLoaded(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "tvr-bench-XXXXXX").string();
    const std::string root = ::mkdtemp(tmpl.data());
    const std::string bin = root + "/bin";
    fs::create_directories(bin);
    fs::copy_file(BinDir() + "/TVR", bin + "/TVR");
    // Every shared object the build puts in the program folder (the list is
    // written by the build beside this program).
    std::ifstream list(fs::path(BinDir()).parent_path() / "bench" / "host_program_folder.txt");
    int libs = 0;
    for (std::string lib; std::getline(list, lib);) {
        if (lib.empty())
            continue;
        if (!fs::exists(BinDir() + "/" + lib)) {
            state.SkipWithError(("the program folder lacks " + lib).c_str());
            fs::remove_all(root);
            return;
        }
        fs::create_symlink(BinDir() + "/" + lib, bin + "/" + lib);
        ++libs;
    }
    if (libs == 0) {
        state.SkipWithError("no list of the program folder's libraries beside the benchmark");
        fs::remove_all(root);
        return;
    }
    std::ofstream(bin + "/TvrPlugin.xml")
        << "<appplugins><appplugin version=\"1.0.0.1\">"
           "<item type=\"dll\" name=\"Core_Main\">libTvrMainCore.so</item>"
           "<item type=\"dll\" name=\"Core_CommonLib\">libTvrComm.so</item></appplugin>"
           "<basemodule><item log=\"1\" logkey=\"Tvr\" loglevel=\"7\">TVR</item></basemodule></appplugins>";

    int run = 0;
    for (auto _ : state) {
        const std::string home = root + "/home" + std::to_string(run++);
        fs::create_directories(home + "/run");
        fs::permissions(home + "/run", fs::perms::owner_all);
        const fs::path logs = home + "/state/tolvaren/Log";
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execl((bin + "/TVR").c_str(), (bin + "/TVR").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool loaded = false;
        while (!loaded && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            loaded = ReadAll(logs).find("plug-ins loaded.") != std::string::npos;
            if (!loaded)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!loaded || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the client did not start and end cleanly");
            break;
        }
    }
    fs::remove_all(root);
}
BENCHMARK(BM_StartToPluginsLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The real core with the main-core plug-in, on a Qt application object.
class IdleFixture {
public:
    IdleFixture() {
        static int argc = 1;
        static char arg0[] = "bench_host";
        static char* argv[] = {arg0, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
        m_lib = ::dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(m_lib, "Instance_CreateIAppCore"));
        m_destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(m_lib, "Instance_DestroyIAppCore"));
        m_core = create();
        void* loader = nullptr;
        m_core->QueryInterface(L"core_pluginmagr", &loader);
        static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(TVR_MAINCORE_PLUGIN);
        void* queue = nullptr;
        m_core->QueryInterface(L"core_msgqueue", &queue);
        m_queue = static_cast<IAPP_msgqueue::IMsgQueue*>(queue);
    }
    ~IdleFixture() {
        m_destroy();
        ::dlclose(m_lib);
    }
    IAPP_interface::IAppCore* core() const { return m_core; }
    IAPP_msgqueue::IMsgQueue* queue() const { return m_queue; }

private:
    std::unique_ptr<QCoreApplication> m_app;
    void* m_lib = nullptr;
    IAPP_interface::IAppCore* m_core = nullptr;
    IAPP_msgqueue::IMsgQueue* m_queue = nullptr;
    PFN_Instance_DestroyIAppCore m_destroy = nullptr;
};

void BM_IdleStepEmpty(benchmark::State& state) {
    IdleFixture fixture;
    MsgIdleHandler idle(fixture.core());
    for (auto _ : state)
        idle.OnIdle();
}
BENCHMARK(BM_IdleStepEmpty);

// One pass that drains n queued messages (no callback registered: dispatch and
// release only, so the figure is the host's and the queue's own cost).
void BM_IdleStepDrains(benchmark::State& state) {
    IdleFixture fixture;
    MsgIdleHandler idle(fixture.core());
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
            fixture.queue()->Push(200, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4);
        state.ResumeTiming();
        idle.OnIdle();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IdleStepDrains)->Arg(1)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
