#pragma once
// The "client" URL scheme through which the pages of the embedded browser call
// the client ("client://<command host>/...").
//
// Qt WebEngine learns custom schemes until its first profile is made. The
// browser plug-in's engine library calls PrepareWebEngine() as it starts, after
// the application object, and so do the browser tests; a program that calls it
// before the QApplication (the login tests, the browser benchmark) also has
// the engine's OpenGL context made with the application object.
// Main thread, before the engine's first profile (it also sets process-wide
// attributes and the engine's switches in the environment).
namespace Platform {

inline constexpr const char* kClientScheme = "client";

// Registers "client" with host syntax ("client://close-window" and
// "client://close-window/" are the same address), lets the engine share its
// OpenGL contexts with the widgets (before the application object only), and
// keeps the engine off any proxy. Calling it again does nothing.
void PrepareWebEngine();

}  // namespace Platform
