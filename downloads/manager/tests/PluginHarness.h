#pragma once
// The download-manager plug-in as the host runs it: a fresh application core
// (libTvrAppCore.so) per test, the plug-in loaded through the core's plug-in
// loader, the service looked up by name, and a listener on its progress.
#include "IAppCore.h"
#include "IPluginMagr.h"
#include "ITvrDownloadMgr.h"
#include "LoopbackPort.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dlmgrtest {

namespace fs = std::filesystem;

struct Report {
    std::string name;
    int64_t total;
    int64_t done;
    double speed;
    int percent;
    bool flag;
    ENUM_DOWNLOAD_STATUS status;
};

// Collects reports; fired on the engine's worker thread.
class Listener {
public:
    void OnDownloadInfoUpdate(std::string name, int64_t total, int64_t done, double speed, int percent, bool flag,
                              ENUM_DOWNLOAD_STATUS status) {
        std::lock_guard<std::mutex> g(m_lock);
        m_reports.push_back({std::move(name), total, done, speed, percent, flag, status});
    }
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_reports;
    }
    // Forgets every report (between two engines' runs of one seed).
    void clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_reports.clear();
    }
    std::vector<Report> reportsFor(const std::string& name) {
        std::vector<Report> out;
        for (auto& r : reports())
            if (r.name == name)
                out.push_back(r);
        return out;
    }
    // Waits until a report for name satisfies pred.
    bool waitFor(const std::string& name, const std::function<bool(const Report&)>& pred,
                 std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& r : reportsFor(name))
                if (pred(r))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_reports.size();
    }

private:
    std::mutex m_lock;
    std::vector<Report> m_reports;
};

// Writes the user's settings file: loopback only, no discovery, a free port.
inline void writeLoopbackSettings(int port) {
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
    fs::create_directories(config);
    std::ofstream(config / "settings.ini") << "BtListenPort=" << port
                                           << "\nBtListenAddress=127.0.0.1\nBtPeerDiscovery=0\n";
}


class PluginHarness {
public:
    // Loads a fresh core and the plug-in through it; false on failure.
    bool load() {
        m_core = dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!m_core)
            return false;
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(dlsym(m_core, "Instance_CreateIAppCore"));
        if (!create || !(core = create()))
            return false;
        void* loader = nullptr;
        if (core->QueryInterface(L"core_pluginmagr", &loader) != 0)
            return false;
        plugins = static_cast<IAPP_interface::IPluginMagr*>(loader);
        const std::string path = TVR_DOWNLOADMGR_LIBRARY;
        m_pluginPath.assign(path.begin(), path.end());
        if (plugins->LoadPlugin(m_pluginPath.c_str()) != 0)
            return false;
        void* service = nullptr;
        if (core->QueryInterface(L"call_tvrDownloadMgr", &service) != 0)
            return false;
        mgr = static_cast<ITvrDownloadMgr*>(service);
        mgr->OnDownloadInfoUpdate += Util::MakeDelegate(&listener, &Listener::OnDownloadInfoUpdate);
        return true;
    }
    // Stops the active engine, unbinds, and unloads everything.
    void unload() {
        if (mgr) {
            mgr->Stop();
            mgr->OnDownloadInfoUpdate -= Util::MakeDelegate(&listener, &Listener::OnDownloadInfoUpdate);
            mgr = nullptr;
        }
        if (m_core) {
            if (auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(dlsym(m_core, "Instance_DestroyIAppCore")))
                destroy();
            dlclose(m_core);
            m_core = nullptr;
        }
    }
    ~PluginHarness() { unload(); }
    const std::wstring& pluginPath() const { return m_pluginPath; }

    IAPP_interface::IAppCore* core = nullptr;
    IAPP_interface::IPluginMagr* plugins = nullptr;
    ITvrDownloadMgr* mgr = nullptr;
    Listener listener;

private:
    void* m_core = nullptr;
    std::wstring m_pluginPath;
};

}  // namespace dlmgrtest
