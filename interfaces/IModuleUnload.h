#pragma once
// What the plug-in loader tells before a library's code goes, registered as
// "core_moduleunload" by the owner of the work that outlives its posters: the
// main core, which owns the message queue and pumps the user-interface thread's
// posted events.

namespace IAPP_interface {

class IModuleUnload {
public:
    // Called by the loader on the unloading thread (the user-interface thread),
    // after the library's Dll_Shutdown and before it is closed; module is its
    // handle from dlopen. Whatever still holds code of the library (a queued
    // message's release function, a posted window message's payload release, a
    // zero-delay timer's functor, a window deleted later) is dispatched or
    // released before this returns: the code is gone right after.
    virtual void BeforeModuleUnload(void* module) = 0;

protected:
    ~IModuleUnload() = default;
};

}  // namespace IAPP_interface
