#pragma once
// The one application core of the process: the interface registry, and the
// door to the event manager ("core_eventmagr"), the plug-in loader
// ("core_pluginmagr") and the plug-in list ("core_pluginlst").

#include <cstdint>

namespace IAPP_interface {

// Any thread may call every operation. Failures are reported by the result
// only; nothing throws across the interface.
class IAppCore {
public:
    // Registers pInterface under name (case-sensitive; the caller keeps owning
    // the object, which must stay valid until unregistered). Returns an opaque
    // non-null handle, the only key for UnregisterInterface, or null when name
    // or pInterface is null or the name is taken. On success sends
    // E_EVENT_HCODE_INTERFACE_REGISTERED on the calling thread, outside the
    // registry lock.
    virtual void* RegisterInterface(const wchar_t* name, void* pInterface) = 0;
    // 0, or -1 for a null handle. An unknown handle gives 0 and sends nothing;
    // a live one is removed and E_EVENT_HCODE_INTERFACE_UNREGISTERED is sent.
    virtual int UnregisterInterface(void* handle) = 0;
    // 0 and *out set when name is registered. A name that is not registered
    // but has a plug-in list record has that record's library loaded (on the
    // calling thread) and is looked up once more. -1 otherwise, also for a null
    // name or out; *out is then left as it was.
    virtual int QueryInterface(const wchar_t* name, void** out) = 0;
    // Forwarded to the event manager (IEvent.h); -1 when there is none.
    virtual int SendEvent(uint32_t hcode, intptr_t param0, intptr_t param1,
                          intptr_t param2, intptr_t param3, uint32_t levelRange) = 0;
    virtual int PostEvent(uint32_t hcode, intptr_t param0, intptr_t param1,
                          intptr_t param2, intptr_t param3, uint32_t levelRange) = 0;
    virtual ~IAppCore() {}
};

}  // namespace IAPP_interface

// Exports of libTvrAppCore.so, looked up by the host with dlsym.
extern "C" {
// The one core of the process; the same pointer on every call, owned by the
// library and alive until the library is unloaded.
typedef IAPP_interface::IAppCore* (*PFN_Instance_CreateIAppCore)(void);
// Sends the shut-down event to every handler, empties the handler lists and
// unloads every plug-in, newest first. Called once by the host after its
// message loop, before it unloads the library.
typedef void (*PFN_Instance_DestroyIAppCore)(void);
}
