#pragma once
// One request of the request core: its command id and the C-heap copy of the
// caller's tag. It travels as the context of the request's tolvaren::UserTaskInfo
// and is deleted when the service API releases the request (on the engine thread),
// or at once by the request method when the request is refused (caller's thread).
// A stopped service releases nothing more, so the plug-in's shut-down frees the
// wrappers still outstanding (ReleaseOutstanding).
#include <cstdint>

#include "ITvrReqCore.h"

class TvrReqTaskWrap {
public:
    // Takes over userData (may be null).
    TvrReqTaskWrap(int32_t cmd, RequestUserData* userData);
    // Releases a tag copy that no result message took (its release function runs).
    virtual ~TvrReqTaskWrap();
    TvrReqTaskWrap(const TvrReqTaskWrap&) = delete;
    TvrReqTaskWrap& operator=(const TvrReqTaskWrap&) = delete;

    // Hands the tag copy to a result message, leaving null.
    RequestUserData* TakeUserData();

    // Deletes every wrapper not yet released. Only once the service is stopped:
    // no engine callback may still hold one.
    static void ReleaseOutstanding();

    int32_t cmd;
    RequestUserData* userData;
    // The engine completed or failed the request (one of its endings reached the
    // request core); a request released without either was cancelled.
    bool ended = false;
};
