#include "MessageLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

namespace {

// The network service's and the resource manager's type information lives in
// their own libraries, which the host does not link (it reaches both only
// through the registry); the dynamic-type check of the sanitizer build would
// need it.
__attribute__((no_sanitize("vptr"))) void RunNetworkStep(IAPP_interface::INetwork* network) { network->CallUpdate(); }
__attribute__((no_sanitize("vptr"))) void RunResourceQueueStep(RcMgr::IRcMgr* manager) { manager->ProcessQueue(); }

}  // namespace

MsgIdleHandler::MsgIdleHandler(IAPP_interface::IAppCore* core) {
    void* service = nullptr;
    if (core && core->QueryInterface(L"core_network", &service) == 0)
        m_network = static_cast<IAPP_interface::INetwork*>(service);
    service = nullptr;
    if (core && core->QueryInterface(L"core_msgqueue", &service) == 0)
        m_msgQueue = static_cast<IAPP_msgqueue::IMsgQueue*>(service);
    service = nullptr;
    if (core && core->QueryInterface(L"call_tvrrccore", &service) == 0)
        m_rcMgr = static_cast<RcMgr::IRcMgr*>(service);
}

bool MsgIdleHandler::OnIdle() {
    if (m_network)
        RunNetworkStep(m_network);
    if (m_msgQueue) {
        while (m_msgQueue->CallMsgQueue(0) > 0) {
        }
    }
    if (m_rcMgr)
        RunResourceQueueStep(m_rcMgr);
    return true;
}

IdleTrigger::IdleTrigger(MsgIdleHandler& handler) : m_handler(handler) {
    QCoreApplication::instance()->installEventFilter(this);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                     [this] { OnAboutToBlock(); });
}

IdleTrigger::~IdleTrigger() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool IdleTrigger::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Paint:
    case QEvent::UpdateRequest:
        break;
    default:
        m_idleWanted = true;
        break;
    }
    return false;
}

void IdleTrigger::OnAboutToBlock() {
    // A handler that runs a nested loop (a modal window) blocks inside the pass;
    // that loop's passes are skipped; the main core still drains the queue
    // on every push and steps the network service when it asks meanwhile.
    if (!m_idleWanted || m_inPass)
        return;
    m_idleWanted = false;
    m_inPass = true;
    m_handler.OnIdle();
    m_inPass = false;
}

int RunMessageLoop(IAPP_interface::IAppCore* core) {
    MsgIdleHandler idle(core);
    int result = 0;
    {
        IdleTrigger trigger(idle);
        result = QCoreApplication::exec();
    }
    idle.OnIdle();
    return result;
}
