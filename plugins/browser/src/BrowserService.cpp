#include "BrowserService.h"

#include "EngineEntry.h"
#include "util/FilePath.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>

#include <dlfcn.h>
#include <string>

// Qt GUI exports this without a public declaration; Qt WebEngine sets its own
// share context with it when it is loaded before the application object.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace TvrChromeWnd {

namespace {

constexpr const char* kLog = "TvrChromeWnd";

QOpenGLContext* g_shareContext = nullptr;  // made here; null when Qt made it

void DeleteShareContext() {
    if (QOpenGLContext::globalShareContext() == g_shareContext)
        qt_gl_set_global_share_context(nullptr);
    delete g_shareContext;
    g_shareContext = nullptr;
}

// The global share context the engine renders through, made the way the
// application object makes it when Qt::AA_ShareOpenGLContexts is set before it
// (the client's host leaves it to this plug-in, so that the OpenGL driver loads
// after the main frame's first paint). A context that could not be created is
// set all the same, as the engine does: the engine then renders without the
// GPU, but it must find a context object.
void EnsureShareContext() {
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    auto* context = new QOpenGLContext;
    if (!context->create())
        TVR_LOG_WARN(kLog) << "BrowserService | no OpenGL context to share; the engine renders without the GPU";
    g_shareContext = context;
    qt_gl_set_global_share_context(context);
    // Before the platform goes with the application object (this plug-in is
    // never unloaded, so the routine is still there then).
    qAddPostRoutine(DeleteShareContext);
}

// The folder of this plug-in, with a trailing "/"; empty when unknown.
std::string PluginFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&PluginFolder), &info) || !info.dli_fname)
        return std::string();
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

BrowserService::~BrowserService() { Shutdown(); }

int BrowserService::Startup(IAPP_interface::IAppCore* core) {
    m_core = core;
    m_registration = core->RegisterInterface(TvrBrowser::kServiceName, static_cast<IBrowserMgr*>(this));
    if (!m_registration) {
        TVR_LOG_ERR(kLog) << "CChromeWndManage::Init | call_tvrBrowserMgr not registered";
        return -1;
    }
    TVR_LOG_DEBUG(kLog) << "CChromeWndManage::Init | begin Chrome.";
    return 0;
}

void BrowserService::Shutdown() {
    if (m_registration && m_core)
        m_core->UnregisterInterface(m_registration);
    m_registration = nullptr;
    if (m_engine)
        m_stopEngine(m_engine);
    m_engine = nullptr;
}

bool BrowserService::StartEngine() {
    if (m_engine)
        return true;
    if (m_engineFailed)
        return false;
    m_engineFailed = true;
    EnsureShareContext();
    const std::string path = PluginFolder() + kEngineLibrary;
    // Never unloaded: the engine's threads and objects outlive any unload.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        const char* why = ::dlerror();
        TVR_LOG_ERR(kLog) << "BrowserService | cannot load the browser engine: " << (why ? why : path.c_str());
        return false;
    }
    auto start = reinterpret_cast<EngineStartFn>(::dlsym(library, kEngineStartSymbol));
    auto stop = reinterpret_cast<EngineStopFn>(::dlsym(library, kEngineStopSymbol));
    // The engine's lines go to this plug-in's file, opened or not.
    std::wstring logPath = Util::Log::filePath();
    if (logPath.empty())
        logPath = Util::FilePathUtil::GetAppDataLogPath() + Util::FilePathUtil::GetAppLogFileName() + L"(TvrChromeWnd).log";
    IBrowserMgr* engine = start && stop ? start(logPath.c_str(), static_cast<int>(Util::Log::level())) : nullptr;
    if (!engine) {
        TVR_LOG_ERR(kLog) << "BrowserService | the browser engine library gives no window manager";
        return false;
    }
    m_engine = engine;
    m_stopEngine = stop;
    m_engineFailed = false;
    return true;
}

IBrowserWnd* BrowserService::CreateBrowserWnd() { return StartEngine() ? m_engine->CreateBrowserWnd() : nullptr; }

bool BrowserService::DestroyBrowserWnd(IBrowserWnd* wnd) { return m_engine && m_engine->DestroyBrowserWnd(wnd); }

}  // namespace TvrChromeWnd
