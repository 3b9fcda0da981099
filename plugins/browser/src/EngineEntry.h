#pragma once
// Entry points of libTvrChromeEngine.so, the browser plug-in's engine side
// (the windows over Qt WebEngine). The plug-in loads it with its first browser
// window, so that a client start loads neither the engine nor its OpenGL
// context before the main frame is on the screen.
//
// User-interface thread only; the application object exists, and the OpenGL
// context that the engine shares with the widgets is the process's global
// share context before the library is loaded (EngineLoader sees to it).
class IBrowserMgr;

namespace TvrChromeWnd {

// Names of the exported functions, for dlsym.
inline constexpr const char* kEngineStartSymbol = "TvrChromeEngine_Start";
inline constexpr const char* kEngineStopSymbol = "TvrChromeEngine_Stop";
// The library's file, beside the plug-in.
inline constexpr const char* kEngineLibrary = "libTvrChromeEngine.so";

// logPath and logLevel: the plug-in's log, which the library's own copy of
// the log appends to.
using EngineStartFn = IBrowserMgr* (*)(const wchar_t* logPath, int logLevel);
using EngineStopFn = void (*)(IBrowserMgr*);

}  // namespace TvrChromeWnd
