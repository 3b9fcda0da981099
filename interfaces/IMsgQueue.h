#pragma once
// The process-wide message queue, registered as "core_msgqueue": any thread pushes
// messages, the user-interface thread drains them to the registered callbacks.
#include "EventIds.h"

#include <cstdint>

namespace IAPP_msgqueue {

extern "C" {
// Releases or takes over a message's parameters. The queue calls it with
// queued = true when it accepts the message (on the pushing thread, just before
// the message is queued: keep it short and never wait there for another thread
// that uses the queue), and once with queued = false after the message was dispatched or
// dropped (outside the lock, on the draining thread). A poster that
// allocated payloads frees them in the call with false. The references point into
// the queued record, so the callback may change the parameters.
typedef void (*MsgParamCallBack)(uint32_t hcode, void*& param0, void*& param1, void*& param2,
                                 void*& param3, bool queued, void* cbContext);
}

// One queued message.
struct TMSGDATA {
    uint32_t hcode;        // message id, also the event id when passed on as an event
    void* param0;          // sub-code or command id
    void* param1;          // payload words
    void* param2;
    void* param3;
    void* cbContext;       // handed back to paramCallBack unchanged
    uint32_t levelRange;   // event-level range when the message becomes an event (4: 0-4, 5: 0-5)
    MsgParamCallBack paramCallBack;  // may be null
};

// A consumer of dispatched messages. OnMsg runs on the thread that drains the
// queue, without the queue's lock; it must not keep the record pointer.
class IMsgCallBack {
public:
    virtual void OnMsg(const TMSGDATA* msg) = 0;
    virtual ~IMsgCallBack() = default;
};

// The queue's readiness handle: a Linux eventfd that becomes readable on every
// accepted push; reading it (8 bytes) resets it, as an auto-reset event.
using MsgQueueHandle = int;

// Pushes are refused (result 0) only while the queue is stopped or when memory
// runs out. A refused push calls no callback: the poster still owns everything it
// passed (the parameters, and for the record forms the record) and must release
// it itself.
class IMsgQueue {
public:
    // Appends a record the caller allocated with operator new; on acceptance the
    // queue owns it (and frees it with delete) and calls its paramCallBack with true.
    virtual int Push(TMSGDATA* msg) = 0;
    // Appends a message made of these values. 1 queued, 0 refused.
    virtual int Push(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                     MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) = 0;
    // As the Push forms, but the message goes to the front of the queue.
    virtual int Front(TMSGDATA* msg) = 0;
    virtual int Front(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                      MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) = 0;
    // Unlinks a queued record without calling or freeing anything: the caller owns it
    // again. 1 unlinked, 0 not queued.
    virtual int Pop(TMSGDATA* msg) = 0;
    // Empties the queue; each message, oldest first, is dispatched when dispatch is
    // true, then released (callback with false) and freed, on the caller's thread.
    virtual void RemoveAll(bool dispatch) = 0;
    // Callbacks are added and removed only on the draining thread, never while it
    // dispatches; the queue does not own them. Each is registered at most once.
    virtual void AddCallBack(IMsgCallBack* callback) = 0;
    virtual void RemoveCallBack(IMsgCallBack* callback) = 0;
    // Dispatches up to count messages (count <= 0 means 1) from the front, then
    // releases and frees each; returns how many were still queued when they were
    // taken off. Drain with: while (q->CallMsgQueue(1) > 0) {}
    virtual int CallMsgQueue(int count) = 0;
    // A stopped queue refuses pushes but still dispatches what it holds.
    virtual void Stop() = 0;
    virtual void Start() = 0;
    virtual MsgQueueHandle getHandle() = 0;

protected:
    // Not deleted through the interface: the creator destroys the concrete queue.
    ~IMsgQueue() = default;
};

}  // namespace IAPP_msgqueue
