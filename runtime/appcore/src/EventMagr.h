#pragma once

#include <memory>

#include "IEvent.h"

namespace IAPP_interface {

class IAppCore;

// The event manager registered as "core_eventmagr": six levels of handlers,
// synchronous sends and posted events.
//
// Locks: the handler-list lock (re-entrant) is held while handlers run, so
// sends on different threads are delivered one after the other; a handler may
// send, post, register or unregister on its own thread. The posted-event lock
// guards only the posted list and is never held while a handler runs.
class CEventMagr final : public IEvent {
public:
    explicit CEventMagr(IAppCore* core);
    // Runs ClearHandlers; events still posted are dropped undelivered.
    ~CEventMagr();
    CEventMagr(const CEventMagr&) = delete;
    CEventMagr& operator=(const CEventMagr&) = delete;

    int RegisterHandler(int level, IEventHandler* handler) override;
    int UnregisterHandler(IEventHandler* handler) override;
    int SendEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                  intptr_t param3, uint32_t levelRange) override;
    int PostEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                  intptr_t param3, uint32_t levelRange) override;

    // Level 0, then 1, up to 5: sends E_EVENT_HCODE_CORE_SHUTDOWN to every
    // handler of the level in list order, then empties that level. Posted
    // events stay posted.
    void ClearHandlers();

private:
    struct PostedEvent;
    struct State;

    void Deliver(const PostedEvent& event);
    void DeliverPostedEvents();

    std::unique_ptr<State> m_state;
};

}  // namespace IAPP_interface
