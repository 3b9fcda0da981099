#pragma once
// IAPP_msgqueue::CMsgQueue: the process-wide message queue behind "core_msgqueue".
// The main-core plug-in creates the one queue of the process and registers it;
// everyone else reaches it through IMsgQueue.
#include <memory>

#include "IMsgQueue.h"
#include "comm/CommExport.h"

namespace IAPP_msgqueue {

// Threads: any thread may push, front, pop, stop, start and ask for the handle.
// A push (the back forms) takes no lock: pushes from many threads never wait for
// each other or for the drain. The accept call of a message's paramCallBack
// (queued = true) runs on the pushing thread before the record is linked, so
// that call may push again and nobody can dispatch the record before it; it may
// run on several pushing threads at once. Dispatch (OnMsg) and the release call
// (queued = false) run without a lock, on the thread that calls CallMsgQueue or
// RemoveAll (the user-interface thread), one message after the other, oldest
// first.
//
// Refusal: a stopped queue (or one that runs out of memory) returns 0 and calls
// nothing. The poster still owns what it passed and must release it itself; for
// a parameter callback that frees payloads this means calling it with false, or
// freeing the payloads directly.
//
// Stop and Start set the stop flag: once Stop has returned, no push that begins
// is accepted until Start (one already past its check still lands); messages
// already queued are still dispatched.
class TVR_COMM_API CMsgQueue final : public IMsgQueue {
public:
    CMsgQueue();
    // Drops every queued message undispatched (each gets its release call) and
    // closes the handle. Callers make sure no other thread uses the queue.
    ~CMsgQueue();
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;

    int Push(TMSGDATA* msg) override;
    int Push(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
             MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) override;
    // The record form puts the record at the front as well.
    int Front(TMSGDATA* msg) override;
    int Front(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
              MsgParamCallBack paramCallBack, void* cbContext, uint32_t levelRange) override;
    // Finds only records passed in through the record forms; one the queue made
    // from values is never handed out.
    int Pop(TMSGDATA* msg) override;
    void RemoveAll(bool dispatch) override;
    // Callbacks are called in ascending order of their address. One removed while
    // a message is being dispatched (even from inside its OnMsg) is not called
    // again; one added then is called from the next callback position on.
    void AddCallBack(IMsgCallBack* callback) override;
    void RemoveCallBack(IMsgCallBack* callback) override;
    int CallMsgQueue(int count) override;
    // Releases undispatched (the release call with false, then the record is
    // freed) every queued message whose paramCallBack or cbContext lies in the
    // library of this dlopen handle; the others keep their order. The loader's
    // step before the library is closed; returns how many were released. Any
    // thread; pushes that race with it are kept.
    int ReleaseModule(void* module);
    void Stop() override;
    void Start() override;
    // The eventfd is made on the first call (readable at once when messages are
    // queued) and signalled on every accepted push from then on; -1 when it
    // cannot be made. It stays the queue's: do not close it.
    MsgQueueHandle getHandle() override;

    struct Link;  // a record's place in the queue

private:
    int InsertRecord(TMSGDATA* msg, bool atFront);
    int InsertValues(const TMSGDATA& values, bool atFront);
    int Insert(Link* link, bool atFront);
    struct CallbackSnapshot;
    void Finish(Link* chain, const CallbackSnapshot* dispatchTo);
    void Dispatch(const TMSGDATA* msg, const CallbackSnapshot& snap);
    static void CallOne(IMsgCallBack* callback, const TMSGDATA* msg);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Makes a queue for the main-core plug-in, which registers it as "core_msgqueue"
// and destroys it (after unregistering) in its Dll_Shutdown. Throws std::bad_alloc
// when memory runs out.
TVR_COMM_API std::unique_ptr<CMsgQueue> CreateMsgQueue();

}  // namespace IAPP_msgqueue
