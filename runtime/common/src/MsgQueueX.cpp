/*
 * Wraps an inner message queue, forwarding each message to its back or front with a fixed level
 * range, and can hold messages in a private list first. PushWait stores a message while holding is
 * on. SignalQueue ends holding and pushes the held messages oldest first, and ClearQueue starts
 * holding and discards them. A message that cannot be queued, or is discarded, has its parameter
 * callback told with false.
 */
#include "comm/MsgQueueX.h"

#include "MsgRelease.h"

#include <new>

namespace IAPP_msgqueue {

namespace {

// Every message that passes through this handle is forwarded with this range
// (levels 0 to 4).
constexpr uint32_t kLevelRange = 4;

}  // namespace

// Each held message is released here, so its callback is called with false before the message is
// deleted.
CMsgQueueX::~CMsgQueueX() {
    DropHeld();
}

int CMsgQueueX::Forward(bool atFront, uint32_t hcode, void* param0, void* param1, void* param2,
                        void* param3, MsgParamCallBack paramCallBack, void* cbContext) {
    if (!m_queue)
        return 0;
    const int queued =
        atFront ? m_queue->Front(hcode, param0, param1, param2, param3, paramCallBack, cbContext, kLevelRange)
                : m_queue->Push(hcode, param0, param1, param2, param3, paramCallBack, cbContext, kLevelRange);
    if (queued)
        return 1;
    // The poster learns that the message was not queued, so it can free the parameters itself.
    if (paramCallBack)
        paramCallBack(hcode, param0, param1, param2, param3, false, cbContext);
    return 0;
}

int CMsgQueueX::Push(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                     MsgParamCallBack paramCallBack, void* cbContext) {
    return Forward(false, hcode, param0, param1, param2, param3, paramCallBack, cbContext);
}

int CMsgQueueX::Front(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                      MsgParamCallBack paramCallBack, void* cbContext) {
    return Forward(true, hcode, param0, param1, param2, param3, paramCallBack, cbContext);
}

int CMsgQueueX::PushWait(uint32_t hcode, void* param0, void* param1, void* param2, void* param3,
                         MsgParamCallBack paramCallBack, void* cbContext) {
    if (!m_holding)
        return Push(hcode, param0, param1, param2, param3, paramCallBack, cbContext);
    auto* msg = new (std::nothrow)
        TMSGDATA{hcode, param0, param1, param2, param3, cbContext, kLevelRange, paramCallBack};
    if (!msg)
        return 0;
    try {
        m_held.push_back(msg);
    } catch (const std::bad_alloc&) {
        delete msg;
        return 0;
    }
    return 1;
}

void CMsgQueueX::SignalQueue() {
    m_holding = false;
    if (!m_queue)
        return;
    // With no inner queue, the held messages stay in the list until ClearQueue or the destructor
    // releases them.
    while (!m_held.empty()) {
        TMSGDATA* msg = m_held.front();
        m_held.pop_front();
        if (!m_queue->Push(msg))
            ReleaseUnqueued(msg);
    }
}

void CMsgQueueX::ClearQueue() {
    m_holding = true;
    DropHeld();
}

void CMsgQueueX::DropHeld() {
    while (!m_held.empty()) {
        TMSGDATA* msg = m_held.front();
        m_held.pop_front();
        ReleaseUnqueued(msg);
    }
}

}  // namespace IAPP_msgqueue
