#pragma once
// Ownership helpers of the result messages: the request core's C-heap copies of the
// callers' tags, the release callback that every result message carries, and the
// release of a result that never reached the queue.
#include <cstdint>

#include "IRespObserver.h"

// A zero-terminated C-heap copy of the whole block (the copy's tag is cut to 63
// characters should the caller's lack its terminator); null for a null source or
// when memory runs out. Any thread.
RequestUserData* CopyRequestUserData(const RequestUserData* source);
// A zero-filled C-heap block carrying tag (cut to 63 bytes at a character
// boundary); null when memory runs out.
RequestUserData* NewRequestUserData(const char* tag);
// Runs the block's release function (when set) with the block and pointers to its
// two words, then frees it. Ignores null.
void ReleaseRequestUserData(RequestUserData* block);

extern "C" {
// The paramCallBack of every result message. With queued true (the queue has just
// taken the message, under its lock) it does nothing. With queued false (after
// dispatch, or when the queue drops the message) it frees a payload through the
// free function in cbContext, then releases and frees the tag copy in param3; the
// parameters it released are set to null, so a second call frees nothing.
void ReleaseReplyParams(uint32_t hcode, void*& param0, void*& param1, void*& param2, void*& param3, bool queued,
                        void* cbContext);
}

// True when the result's payload is a new std::wstring (902, and the texts of 901
// for commands 402, 433, 436, 437, 441 and 442, which carry no free function).
bool PayloadIsWideString(uint32_t msgId, int32_t cmd, PFN_ReplyPayloadFree payloadFree);

// Releases everything a result carries when it could not be queued: the payload
// (through its free function, or deleted when it is a std::wstring) and the tag copy.
void ReleaseUnpostedResult(const RespRecord& result);
