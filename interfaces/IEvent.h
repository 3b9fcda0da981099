#pragma once
// The application core's event manager, registered as "core_eventmagr".

#include <cstdint>

#include "IEventHandler.h"

namespace IAPP_interface {

// Level ranges: the high 16 bits name the first level walked, the low 16 bits
// the last. 5 reaches levels 0 to 5 upwards; (5 << 16) | 0 walks 5 down to 0;
// equal halves reach that one level.
constexpr uint32_t MakeLevelRange(uint32_t first, uint32_t last)
{
    return (first << 16) | (last & 0xFFFFu);
}

// Any thread may call every operation. Handlers of one SendEvent run on the
// caller's thread, one at a time, level by level and in registration order
// within a level; sends on different threads are never interleaved.
//
// Only the application core creates and destroys the manager; the interface
// has no virtual destructor.
class IEvent {
public:
    // level 0 to 5. A handler stands at one level at most: registering it at
    // another level moves it to the end of that level's list; registering it
    // again at its own level changes nothing. 0, or -1 for a level outside 0 to 5.
    virtual int RegisterHandler(int level, IEventHandler* handler) = 0;
    // 0 when removed, -1 when the handler was at no level. Once this returns,
    // the handler is not called again.
    virtual int UnregisterHandler(IEventHandler* handler) = 0;
    // Delivers now, on the calling thread, then delivers every event posted so
    // far, in posting order. Returns 0.
    virtual int SendEvent(uint32_t hcode, intptr_t param0, intptr_t param1,
                          intptr_t param2, intptr_t param3, uint32_t levelRange) = 0;
    // Queues the event; it is delivered by the next SendEvent on any thread,
    // never by this call. Pointer parameters must outlive that delivery.
    // Returns 0.
    virtual int PostEvent(uint32_t hcode, intptr_t param0, intptr_t param1,
                          intptr_t param2, intptr_t param3, uint32_t levelRange) = 0;

protected:
    ~IEvent() = default;
};

}  // namespace IAPP_interface
