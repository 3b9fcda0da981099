// Downloads one game through the download-manager plug-in, loaded by the
// application core as the client loads it, and exits when the engine reports
// it finished.
//   dlmgr_bench_fetch <appcore.so> <plugin.so> <engine> <seed file> <folder> <time limit s>
#include "IAppCore.h"
#include "IPluginMagr.h"
#include "ITvrDownloadMgr.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

namespace {

// Connects the engine's worker thread to the main thread: the update callback records the outcome
// for one seed name under m_lock and wakes WaitForEnd, which blocks until there is an outcome or
// the deadline passes.
class Watcher {
public:
    explicit Watcher(std::string seed) : m_seed(std::move(seed)) {}
    // On the engine's worker thread.
    void OnDownloadInfoUpdate(std::string name, int64_t total, int64_t done, double, int, bool,
                              ENUM_DOWNLOAD_STATUS status) {
        // Updates for any other name are dropped, so only the seed file given on the command line
        // decides when the wait ends.
        if (name != m_seed)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        // A finished status counts only when every byte is in; with total 1000 and done 990
        // neither flag is set, and the wait goes on.
        if (status == DOWNLOAD_STATUS_FINISHED && done == total)
            m_finished = true;
        else if (status == DOWNLOAD_STATUS_FAILED)
            m_failed = true;
        m_changed.notify_all();
    }
    // Waits for the end of the download or the deadline; true when it finished.
    bool WaitForEnd(std::chrono::steady_clock::time_point deadline, bool* failed) {
        std::unique_lock<std::mutex> guard(m_lock);
        // The predicate covers an update that came before the wait began and any spurious wake-up;
        // at the deadline it returns with both flags possibly still false.
        m_changed.wait_until(guard, deadline, [this] { return m_finished || m_failed; });
        *failed = m_failed;
        // False with *failed false means the time limit was reached.
        return m_finished;
    }

private:
    std::string m_seed;
    std::mutex m_lock;  // guards m_finished and m_failed
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: " << argv[0] << " <appcore.so> <plugin.so> <engine> <seed file> <folder> <time limit s>\n";
        return 2;
    }
    // std::atoi yields 0 for text that is not a number, so a bad limit makes the wait return at
    // once.
    const int engine = std::atoi(argv[3]);
    const std::string seed = argv[4];
    const std::string folder = argv[5];
    const int limit = std::atoi(argv[6]);

    // RTLD_LOCAL keeps the core's symbols out of the global scope; the create and destroy entry
    // points are reached only through dlsym.
    void* coreLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!coreLibrary) {
        std::cerr << "fetch: " << dlerror() << '\n';
        return 1;
    }
    auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(dlsym(coreLibrary, "Instance_CreateIAppCore"));
    auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(dlsym(coreLibrary, "Instance_DestroyIAppCore"));
    IAPP_interface::IAppCore* core = create ? create() : nullptr;
    void* loader = nullptr;
    void* service = nullptr;
    const std::string pluginPath = argv[2];
    const std::wstring widePath(pluginPath.begin(), pluginPath.end());
    // Each step needs the one before: the plug-in manager is found through the core, the plug-in
    // is loaded, and only then can its service be queried by name.
    if (!core || core->QueryInterface(L"core_pluginmagr", &loader) != 0 ||
        static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(widePath.c_str()) != 0 ||
        core->QueryInterface(L"call_tvrDownloadMgr", &service) != 0) {
        std::cerr << "fetch: the download manager does not load\n";
        return 1;
    }
    auto* mgr = static_cast<ITvrDownloadMgr*>(service);
    Watcher watcher(seed);
    // Subscribing before Start and AddCommand means no update from the engine is missed.
    mgr->OnDownloadInfoUpdate += Util::MakeDelegate(&watcher, &Watcher::OnDownloadInfoUpdate);
    int status = 0;
    if (!mgr->Start(engine)) {
        std::cerr << "fetch: engine " << engine << " does not start\n";
        status = 1;
    } else {
        DownloadCommand command;
        // Zeroing the whole command first lets strncpy with size minus one always leave a
        // terminating NUL; a longer name or path is cut short.
        std::memset(&command, 0, sizeof command);
        command.op = DOWNLOAD_CMD_ADD;
        std::strncpy(command.name, seed.c_str(), sizeof command.name - 1);
        std::strncpy(command.path, folder.c_str(), sizeof command.path - 1);
        mgr->AddCommand(command);
        bool failed = false;
        if (!watcher.WaitForEnd(std::chrono::steady_clock::now() + std::chrono::seconds(limit), &failed)) {
            std::cerr << "fetch: " << (failed ? "failed" : "time limit reached") << '\n';
            status = 1;
        }
        mgr->Stop();
    }
    // The delegate goes before the core is destroyed and the library closed, since the handler
    // points at the local watcher.
    mgr->OnDownloadInfoUpdate -= Util::MakeDelegate(&watcher, &Watcher::OnDownloadInfoUpdate);
    destroy();
    dlclose(coreLibrary);
    return status;
}
