#pragma once
// The windowed update types run in libTvrUpdateWindow.so, which TvrUpdate loads
// by path from its own folder for them alone: a silent run then loads neither
// Qt nor the window kit. This is the library's one entry point, resolved by
// name (kUpdateWindowEntry) with dlsym.

// Runs a windowed update to its end: a QApplication made from argc/argv, the
// controller reading the manifest (folder: the command line's upgrade folder,
// UTF-8) and the update window. releaseLock(context) gives up TvrUpdate's
// single-instance lock; it is called at most once, on any thread. Returns the
// message loop's exit code. Main thread, once per process.
extern "C" __attribute__((visibility("default"))) int TvrUpdateRunWindowed(int argc, char** argv, const char* folder,
                                                                          void (*releaseLock)(void*), void* context);

using UpdateWindowEntry = decltype(&TvrUpdateRunWindowed);
inline constexpr const char* kUpdateWindowLibrary = "libTvrUpdateWindow.so";
inline constexpr const char* kUpdateWindowEntry = "TvrUpdateRunWindowed";
