#pragma once
// TvrMainCore's one object: owns the process-wide message queue "core_msgqueue",
// drains it on the user-interface thread whenever something is pushed, steps
// the network service there whenever it asks through "core_networkpump" (an
// event for its machines, a time-out due), both between the host's idle
// passes, and ends the host's message loop when the exit message (100) arrives.
// As "core_moduleunload" it clears, before the loader closes another plug-in's
// library, what the process still holds of that library's code: queued
// messages with its release function, posted window messages and zero-delay
// timers.
//
// Thread contract: Startup and Shutdown run on the user-interface thread (the
// plug-in loader's); the drain and the steps run there; OnEvent may run on any
// thread that sends an event, and only posts the loop's end to the
// user-interface thread.
#include "IAppCore.h"
#include "IEvent.h"
#include "IEventHandler.h"
#include "IModuleUnload.h"
#include "NetworkPump.h"
#include "QueuePump.h"
#include "comm/MsgQueue.h"

#include <atomic>
#include <memory>

class QObject;

namespace RcMgr {
class IRcMgr;
}

class CAppMainCore : public IAPP_interface::IEventHandler, public IAPP_interface::IModuleUnload {
public:
    // The level its handler stands at.
    static constexpr int kHandlerLevel = 4;

    CAppMainCore();
    CAppMainCore(const CAppMainCore&) = delete;
    CAppMainCore& operator=(const CAppMainCore&) = delete;
    ~CAppMainCore();

    // 0 when the queue is registered and the handler stands; -1 otherwise (with
    // everything undone).
    int Startup(IAPP_interface::IAppCore* core);
    // Stops both pumps, unregisters the handler, the network pump and the queue,
    // and releases the queue (messages still queued get their release call
    // undispatched).
    void Shutdown();

    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3) override;
    // User-interface thread (the loader's): releases the module's queued
    // messages undispatched, deletes the windows deleted later (their undelivered
    // messages are released with them) and delivers every other posted event.
    void BeforeModuleUnload(void* module) override;

private:
    void StepNetwork();

    IAPP_interface::IAppCore* m_core = nullptr;     // not owned
    IAPP_interface::IEvent* m_eventMagr = nullptr;  // not owned
    std::unique_ptr<IAPP_msgqueue::CMsgQueue> m_queue;
    void* m_queueHandle = nullptr;  // registration of "core_msgqueue"
    std::unique_ptr<RcMgr::IRcMgr> m_resources;  // "call_tvrrccore"
    void* m_resourcesHandle = nullptr;
    bool m_handlerRegistered = false;
    std::unique_ptr<QueuePump> m_queuePump;      // in place of timer 100: drains on every push
    std::unique_ptr<NetworkPump> m_networkPump;  // in place of timer 101: steps when asked
    void* m_networkPumpHandle = nullptr;         // registration of "core_networkpump"
    void* m_unloadHandle = nullptr;              // registration of "core_moduleunload"
    // Set by the exit message on any thread; while set, every loop of the
    // user-interface thread that is about to wait ends, until the host's own
    // loop has returned: a modal box's loop that the exit ended is followed by
    // the host's loop, which must end too. Cleared there (aboutToQuit).
    std::atomic<bool> m_exitRequested{false};
    std::unique_ptr<QObject> m_exitWatch;  // user-interface thread; owns the two connections
};
