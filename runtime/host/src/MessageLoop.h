#pragma once
// The host's message loop: Qt's event loop on the main thread, with the idle
// step that drives the non-visual services on this thread each time the loop is
// about to wait. The loop ends when TvrMainCore ends it on message 100.
//
// Thread contract: main (user-interface) thread only.
#include "IAppCore.h"
#include "IMsgQueue.h"
#include "INetwork.h"
#include "IRcMgr.h"

#include <QObject>

// Runs the idle step: in this order, each only when its service was registered
// when the loop started, the network service's update step ("core_network"),
// the queue's dispatch ("core_msgqueue", one message at a time until none is
// left) and the resource manager's queue step ("call_tvrrccore").
class MsgIdleHandler {
public:
    // Looks the services up once; a service registered later is not driven.
    explicit MsgIdleHandler(IAPP_interface::IAppCore* core);
    bool OnIdle();

private:
    IAPP_interface::INetwork* m_network = nullptr;   // not owned
    IAPP_msgqueue::IMsgQueue* m_msgQueue = nullptr;  // not owned
    RcMgr::IRcMgr* m_rcMgr = nullptr;                // not owned
};

// Decides when an idle pass is due: every event but pointer movement and
// painting asks for one, and the pass runs when the loop is about to block.
class IdleTrigger : public QObject {
public:
    explicit IdleTrigger(MsgIdleHandler& handler);
    ~IdleTrigger() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnAboutToBlock();

    MsgIdleHandler& m_handler;
    bool m_idleWanted = true;
    bool m_inPass = false;
};

// Runs the loop and returns the code it ended with; the idle step runs once more
// after it, so that messages queued by the exit sequence are dispatched.
int RunMessageLoop(IAPP_interface::IAppCore* core);
