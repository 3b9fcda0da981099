#pragma once
// The "client" URL scheme through which the pages of the embedded browser call
// the client ("client://<command host>/...").
//
// Qt WebEngine learns custom schemes only before the QApplication exists, so
// PrepareWebEngine() runs first in main() of every program that may show a
// browser window: the host and the browser tests. Main thread, once, before
// any other thread starts (it also sets process-wide attributes and the
// engine's switches in the environment).
namespace Platform {

inline constexpr const char* kClientScheme = "client";

// Registers "client" with host syntax ("client://close-window" and
// "client://close-window/" are the same address), lets the engine share its
// OpenGL contexts with the widgets, and keeps the engine off any proxy.
// Calling it again does nothing.
void PrepareWebEngine();

}  // namespace Platform
