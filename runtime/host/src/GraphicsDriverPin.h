#pragma once
// The window system's OpenGL driver (Mesa's DRI driver and the EGL or GLX
// vendor library that loads it, system libraries) is loaded by the platform's
// OpenGL integration or the browser engine, and closed with the window
// system's connection or the engine's end. The driver keeps what it read at
// its load (its configuration's option texts) in its own globals and never
// frees it; once its library is unmapped that memory belongs to no module, so
// every orderly exit of a sanitizer build reported it as a leak of an unknown
// module and ended with 1.
//
// Thread: the user-interface thread, before the plug-ins are unloaded and again
// after, while the application object still exists.
namespace GraphicsDriverPin {

// Keeps every loaded driver library loaded until the process ends (it is not
// opened again, only marked never to be unloaded). Returns how many it kept.
int KeepLoaded();

}  // namespace GraphicsDriverPin
