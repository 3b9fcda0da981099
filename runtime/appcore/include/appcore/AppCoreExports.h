#pragma once
// Exports of libTvrAppCore.so. The host normally reaches them with dlsym
// (PFN_Instance_CreateIAppCore, PFN_Instance_DestroyIAppCore in IAppCore.h);
// a program that links the library may call them directly.

#include "IAppCore.h"

extern "C" {
// The one core of the process. It exists as soon as the library is loaded;
// every call returns the same pointer, owned by the library.
__attribute__((visibility("default"))) IAPP_interface::IAppCore* Instance_CreateIAppCore(void);
// Sends E_EVENT_HCODE_CORE_SHUTDOWN to every handler level by level and empties
// the handler lists, then unloads every plug-in, newest first. The core itself
// stays usable until the library is unloaded.
__attribute__((visibility("default"))) void Instance_DestroyIAppCore(void);
}
