#include "AppMainCore.h"

#include "EventIds.h"
#include "INetwork.h"
#include "IRcMgr.h"
#include "util/FilePath.h"
#include "util/Log.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <new>

namespace {
constexpr const char* kLog = "TvrMainCore";

// The network service's type information lives in its own library, which this
// plug-in does not link; the sanitizer build's dynamic-type check would need it.
__attribute__((no_sanitize("vptr"))) void RunNetworkStep(IAPP_interface::INetwork* network) { network->CallUpdate(); }
}  // namespace

CAppMainCore::CAppMainCore() = default;

CAppMainCore::~CAppMainCore() { Shutdown(); }

int CAppMainCore::Startup(IAPP_interface::IAppCore* core) {
    if (!core)
        return -1;
    m_core = core;
    try {
        m_queue = IAPP_msgqueue::CreateMsgQueue();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m_queueHandle = m_core->RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(m_queue.get()));
    if (!m_queueHandle) {
        TVR_LOG_ERR(kLog) << "CAppMainCore::Startup | core_msgqueue is taken";
        Shutdown();
        return -1;
    }

    m_unloadHandle =
        m_core->RegisterInterface(L"core_moduleunload", static_cast<IAPP_interface::IModuleUnload*>(this));
    if (!m_unloadHandle)
        TVR_LOG_ERR(kLog) << "CAppMainCore::Startup | core_moduleunload is taken";

    // The resource manager lives under the user's picture-cache folder; it is
    // stepped by the host's idle step.
    m_resources.reset(RcMgr::CRcManagerFactory::createNewRcManagerInstance(m_core));
    if (m_resources) {
        m_resourcesHandle = m_core->RegisterInterface(L"call_tvrrccore", static_cast<RcMgr::IRcMgr*>(m_resources.get()));
        if (!m_resourcesHandle)
            TVR_LOG_ERR(kLog) << "CAppMainCore::Startup | call_tvrrccore is taken";
        m_resources->SetCachePath(Util::FilePathUtil::GetPictureCachePath());
    } else {
        TVR_LOG_ERR(kLog) << "CAppMainCore::Startup | no resource manager";
    }

    void* events = nullptr;
    if (m_core->QueryInterface(L"core_eventmagr", &events) == 0 && events) {
        m_eventMagr = static_cast<IAPP_interface::IEvent*>(events);
        m_handlerRegistered = m_eventMagr->RegisterHandler(kHandlerLevel, this) == 0;
    }
    if (!m_handlerRegistered) {
        TVR_LOG_ERR(kLog) << "CAppMainCore::Startup | no event manager";
        Shutdown();
        return -1;
    }

    // Both pumps need the host's application object and its loop on this thread.
    if (QCoreApplication::instance()) {
        m_exitWatch = std::make_unique<QObject>();
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_exitWatch.get(), [this] {
                if (m_exitRequested.load())
                    QCoreApplication::exit(0);
            });
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_exitWatch.get(),
                         [this] { m_exitRequested = false; });
        m_queuePump = std::make_unique<QueuePump>(*m_queue);
        m_networkPump = std::make_unique<NetworkPump>([this] { StepNetwork(); });
        m_networkPumpHandle = m_core->RegisterInterface(
            L"core_networkpump", static_cast<IAPP_interface::INetworkPump*>(m_networkPump.get()));
        if (!m_networkPumpHandle)
            TVR_LOG_ERR(kLog) << "CAppMainCore::Startup | core_networkpump is taken";
    } else {
        TVR_LOG_WARN(kLog) << "CAppMainCore::Startup | no application object; the queue is pumped by the idle step only";
    }
    return 0;
}

void CAppMainCore::Shutdown() {
    m_exitWatch.reset();
    if (m_unloadHandle && m_core)
        m_core->UnregisterInterface(m_unloadHandle);
    m_unloadHandle = nullptr;
    m_queuePump.reset();
    if (m_networkPumpHandle && m_core)
        m_core->UnregisterInterface(m_networkPumpHandle);
    m_networkPumpHandle = nullptr;
    m_networkPump.reset();
    if (m_handlerRegistered && m_eventMagr)
        m_eventMagr->UnregisterHandler(this);
    m_handlerRegistered = false;
    m_eventMagr = nullptr;
    if (m_resourcesHandle && m_core)
        m_core->UnregisterInterface(m_resourcesHandle);
    m_resourcesHandle = nullptr;
    m_resources.reset();
    if (m_queueHandle && m_core)
        m_core->UnregisterInterface(m_queueHandle);
    m_queueHandle = nullptr;
    m_queue.reset();
    m_core = nullptr;
}

void CAppMainCore::BeforeModuleUnload(void* module) {
    if (QCoreApplication::instance()) {
        // Windows the plug-in destroyed in its shut-down are deleted later: now,
        // while their undelivered messages' release functions are still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // What else is posted (a message to another window with this plug-in's
        // payload, a zero-delay timer's functor) is delivered now: no loop
        // runs after the shut-down to deliver it.
        QCoreApplication::sendPostedEvents();
    }
    // Last, so that what the deliveries queued is released too.
    if (m_queue) {
        const int released = m_queue->ReleaseModule(module);
        if (released > 0)
            TVR_LOG_DEBUG(kLog) << "CAppMainCore::BeforeModuleUnload | " << released
                                << " queued messages of an unloading plug-in released";
    }
}

void CAppMainCore::StepNetwork() {
    // Looked up at every step: the network plug-in is loaded after this one and
    // unloaded before it.
    void* network = nullptr;
    if (m_core && m_core->QueryInterface(L"core_network", &network) == 0 && network)
        RunNetworkStep(static_cast<IAPP_interface::INetwork*>(network));
}

int CAppMainCore::OnEvent(uint32_t hcode, intptr_t, intptr_t, intptr_t, intptr_t) {
    if (hcode == E_EVENT_HCODE_EXITAPP) {
        // Posted, as a quit message is: it ends the loop (nested ones included)
        // once control is back in it, whichever thread sent the event. The
        // request stays until the host's loop has returned, so a loop that
        // starts after a nested one ended (the host's, after a modal box
        // while the main window was made) ends as well.
        m_exitRequested = true;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
    return 0;
}
