#pragma once
// The parts the main-window service is built from that live in other libraries
// of the plug-in (the frame, the game library, the configuration collector), and
// the environment it runs in (reachability, clock, heartbeat period, delayed
// steps). The plug-in starts with defaults; the libraries that provide the parts
// install theirs, and tests install recording stand-ins.
#include "IGameLibrary.h"
#include "ILocalConfigure.h"
#include "IMainFrame.h"

#include <cstdint>
#include <functional>
#include <memory>

struct MainWndParts {
    // A new frame object, owned by the service; null when none can be made.
    std::function<IMainFrame*()> makeFrame;
    std::function<std::shared_ptr<IGameLibrary>()> makeGameLibrary;
    std::function<std::shared_ptr<ILocalConfigure>()> makeLocalConfigure;
    // The network watch's default-route check.
    std::function<bool()> isNetworkAlive;
    // Seconds since 1970 (UTC).
    std::function<int64_t()> now;
    // Runs the step once after the delay, on the user-interface thread.
    std::function<void(int ms, std::function<void()> step)> singleShot;
    // Destroys every step singleShot holds that has not run; the plug-in's
    // shutdown calls it, so that no step outlives the library its code is in.
    std::function<void()> cancelDelayedSteps;
    unsigned heartbeatPeriodMs = 30000;

    // Every empty member filled with the client's own behaviour.
    static MainWndParts WithDefaults(MainWndParts parts);
};

extern "C" {
// Exported by libTvrMainWnd.so: the parts the next service object is made with
// (call it before the plug-in's start-up). User-interface thread.
typedef void (*PFN_TvrMainWnd_InstallParts)(const MainWndParts* parts);
}
