#pragma once
// The listener side of the application core's event manager ("core_eventmagr").

#include <cstdint>

namespace IAPP_interface {

// Event ids owned by the application core. Ids 100 and above belong to the
// message queue and the services that post through it.
enum E_EVENT_HCODE_CORE : uint32_t {
    // Sent once per level, 0 to 5, by the core's shut-down just before the
    // plug-ins are unloaded; all parameters are 0. The handler lists are empty
    // afterwards, so a later UnregisterHandler gives -1.
    E_EVENT_HCODE_CORE_SHUTDOWN = 0,
    // param1: the registered name (const wchar_t*), levels 0 to 5.
    E_EVENT_HCODE_INTERFACE_REGISTERED = 1,
    // param1: the removed name (const wchar_t*), valid during the delivery only;
    // levels 0 to 5.
    E_EVENT_HCODE_INTERFACE_UNREGISTERED = 2,
};

// Implemented by every plug-in that listens to events.
//
// OnEvent runs on the thread that sends the event (or, for a posted event, on
// the thread of the next SendEvent) while the event manager holds its
// handler-list lock: events are never delivered to two handlers at once, and a
// handler that blocks holds up every sender. The handler may send, post,
// register and unregister from inside OnEvent. The parameters mean what the id
// in hcode says; the result is ignored by the manager.
//
// The event manager does not own its handlers and never deletes them; the
// interface has no virtual destructor. A handler must stay valid until it is
// unregistered or the core has shut down.
class IEventHandler {
public:
    virtual int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1,
                        intptr_t param2, intptr_t param3) = 0;

protected:
    ~IEventHandler() = default;
};

}  // namespace IAPP_interface
