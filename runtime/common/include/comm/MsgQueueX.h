#pragma once
// IAPP_msgqueue::CMsgQueueX: a module's handle on a message queue that forwards
// pushes with level range 4 and can hold messages back until it is signalled.
#include <deque>

#include "IMsgQueue.h"
#include "comm/CommExport.h"

namespace IAPP_msgqueue {

// No lock: a module uses its handle from one thread. The target queue is not
// owned and must outlive the handle's use of it.
//
// Ownership of what a push passes:
// - result 1: the target (or the handle, while holding) owns the message; its
//   paramCallBack gets the release call (false) once, after dispatch or drop;
// - result 0 without a target: nothing was called; the caller still owns the
//   parameters and releases them itself;
// - result 0 from a target that refused: the handle has already made the
//   release call (paramCallBack with false, without an accept call before it),
//   so the parameters are gone; the caller must not free them again.
class TVR_COMM_API CMsgQueueX {
public:
    CMsgQueueX() = default;
    // Drops the held messages, each with its release call.
    ~CMsgQueueX();
    CMsgQueueX(const CMsgQueueX&) = delete;
    CMsgQueueX& operator=(const CMsgQueueX&) = delete;

    void SetMsgQueuePtr(IMsgQueue* queue) { m_queue = queue; }
    IMsgQueue* Query() const { return m_queue; }

    int Push(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
             MsgParamCallBack paramCallBack, void* cbContext);
    int Front(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
              MsgParamCallBack paramCallBack, void* cbContext);
    // While holding, keeps the message (without its accept call) and returns 1
    // (0 when memory runs out, nothing called); otherwise as Push.
    int PushWait(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                 MsgParamCallBack paramCallBack, void* cbContext);
    // Stops holding and hands the held messages, oldest first, to the target,
    // which makes their accept calls. Without a target they stay held. One that
    // the target refuses is released here (paramCallBack with false) and freed.
    void SignalQueue();
    // Starts holding and drops the held messages, each with its release call
    // (paramCallBack with false), so that their payloads are not lost.
    void ClearQueue();

private:
    int Forward(bool atFront, uint32_t hcode, void* param0, void* param1, void* param2,
                void* param3, MsgParamCallBack paramCallBack, void* cbContext);
    void DropHeld();

    IMsgQueue* m_queue = nullptr;
    std::deque<TMSGDATA*> m_held;  // owned, oldest first
    bool m_holding = false;
};

}  // namespace IAPP_msgqueue
