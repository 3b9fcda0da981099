#pragma once
// CReqCoreImpl: the request-core plug-in object. It serves "tvr_reqcore"
// (ITvrReqCore), listens to events at level 2 to follow whether the user is online,
// and is the reply poster (IRespObserver) that pushes results to "core_msgqueue".
//
// Threads: made, initialised, uninitialised and destroyed on the user-interface
// thread (Dll_Startup, Dll_Shutdown), which also delivers its events. OnResponse
// runs on the service API's engine thread; the request methods on their callers'
// threads. No lock: what several threads touch is the service object (which locks
// its own queue) and the application core (which locks its registry).
#include <boost/shared_ptr.hpp>

#include <atomic>

#include "IAppCore.h"
#include "IEventHandler.h"
#include "IRespObserver.h"
#include "ITolvaren.h"
#include "ITvrReqCore.h"

class CTvrReqMethod;
class TvrCallBack;

class CReqCoreImpl final : public ITvrReqCore, public IAPP_interface::IEventHandler, public IRespObserver {
public:
    // Takes the shared service object and binds the reply router to its delegates.
    explicit CReqCoreImpl(IAPP_interface::IAppCore* core);
    // Unbinds the router, then lets go of it, the request methods and the service
    // object.
    ~CReqCoreImpl() override;
    CReqCoreImpl(const CReqCoreImpl&) = delete;
    CReqCoreImpl& operator=(const CReqCoreImpl&) = delete;

    // Registers "tvr_reqcore" (once) and the event handler at level 2. 0, or -1
    // without a core, without the event manager, or when the handler registration
    // failed.
    int Init();
    // Stops the service object's engine, unregisters the handler and the service.
    // Always 0.
    int Uninit();

    // ITvrReqCore
    ITvrReqMethod* GetReqMethod() override;
    void Reserved2() override;
    bool HandleMessage(const IAPP_msgqueue::TMSGDATA* msg) override;

    // IEventHandler: keeps the online flag. Always 0.
    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3) override;

    // IRespObserver: pushes the result with levelRange 4; a result that cannot be
    // queued (no queue, or the queue refuses it) is released at once.
    int OnResponse(uint32_t msgId, int32_t cmd, void* payload, int32_t count, RequestUserData* userData,
                   IAPP_msgqueue::MsgParamCallBack cleanup, PFN_ReplyPayloadFree payloadFree) override;
    int OnResponseRecord(const RespRecord& record) override;

    bool IsOnline() const { return m_online.load(std::memory_order_relaxed); }

private:
    IAPP_interface::IAppCore* m_core;
    boost::shared_ptr<tolvaren::ITolvaren> m_service;
    boost::shared_ptr<CTvrReqMethod> m_methods;
    boost::shared_ptr<TvrCallBack> m_router;
    void* m_registration = nullptr;  // handle of "tvr_reqcore"
    // Written on the user-interface thread; atomic so that a reader elsewhere sees a whole value.
    std::atomic<bool> m_online{false};
};
