#pragma once
// What the controller hands to the update window. The controller calls these on
// the HTTP engine's thread; an implementation only posts to the window's
// user-interface thread and never touches a control from the caller's thread.
#include <cstdint>

class IUpdateWindowSink {
public:
    virtual ~IUpdateWindowSink() = default;
    virtual void PostDownloadDone() = 0;
    virtual void PostDownloadFailed() = 0;
    virtual void PostGiveUp() = 0;  // closes the window, which ends the updater
    virtual void PostProgress(uint64_t downloaded, uint64_t fileSize) = 0;
};
