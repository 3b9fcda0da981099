#pragma once
// The real browser plug-in in a test program, loaded as the client loads it:
// the real application core (TVR_APPCORE_LIBRARY) loads libTvrChromeWnd.so
// (TVR_BROWSER_PLUGIN), which loads the engine with its first browser and
// registers the "client" scheme. The program neither links nor prepares the
// engine. Made once the QApplication exists, gone before it; user-interface
// thread only.
#include "IAppCore.h"
#include "IBrowserMgr.h"
#include "IPluginMagr.h"

#include <QCoreApplication>
#include <QEvent>

#include <dlfcn.h>

#include <string>

namespace frametest {

class RealBrowserPlugin {
public:
    RealBrowserPlugin() {
        m_core = ::dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto create =
            m_core ? reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(m_core, "Instance_CreateIAppCore")) : nullptr;
        IAPP_interface::IAppCore* app = create ? create() : nullptr;
        void* loader = nullptr;
        void* service = nullptr;
        if (!app || app->QueryInterface(L"core_pluginmagr", &loader) != 0) return;
        m_loader = static_cast<IAPP_interface::IPluginMagr*>(loader);
        if (m_loader->LoadPlugin(Path().c_str()) != 0) return;
        m_loaded = true;
        if (app->QueryInterface(TvrBrowser::kServiceName, &service) == 0) m_mgr = static_cast<IBrowserMgr*>(service);
    }
    ~RealBrowserPlugin() {
        if (m_loaded) m_loader->UnloadPlugin(Path().c_str());
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        if (!m_core) return;
        if (auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(m_core, "Instance_DestroyIAppCore")))
            destroy();
    }
    RealBrowserPlugin(const RealBrowserPlugin&) = delete;
    RealBrowserPlugin& operator=(const RealBrowserPlugin&) = delete;

    // The plug-in's browser service; null when the plug-in did not load.
    IBrowserMgr* Manager() const { return m_mgr; }

private:
    static std::wstring Path() {
        const std::string plugin = TVR_BROWSER_PLUGIN;
        return std::wstring(plugin.begin(), plugin.end());
    }

    void* m_core = nullptr;  // the application core's library, kept loaded
    IAPP_interface::IPluginMagr* m_loader = nullptr;
    bool m_loaded = false;
    IBrowserMgr* m_mgr = nullptr;
};

}  // namespace frametest
