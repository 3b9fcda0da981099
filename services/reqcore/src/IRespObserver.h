#pragma once
// The request core's reply poster: the reply parsers hand every result to it, and it
// pushes the result to the message queue "core_msgqueue" as message 901, 902 or 903.
#include <cstdint>

#include "IMsgQueue.h"
#include "ITvrReqCore.h"
#include "TvrReplyRecords.h"

// The seven values of one result, in OnResponse's order.
struct RespRecord {
    uint32_t msgId;                           // 901, 902 or 903
    int32_t cmd;                              // command id: param0
    void* payload;                            // param1
    int32_t count;                            // param2
    RequestUserData* userData;                // param3: the request core's tag copy, or null
    IAPP_msgqueue::MsgParamCallBack cleanup;  // paramCallBack (ReleaseReplyParams), or null
    PFN_ReplyPayloadFree payloadFree;         // cbContext, or null
};

// Runs on the service API's engine thread. The poster takes over the payload and
// the tag copy in every case: once the queue has accepted the message they go with
// it; when there is no queue, or it refuses the message, the poster releases them at
// once.
class IRespObserver {
public:
    // Always 0.
    virtual int OnResponse(uint32_t msgId, int32_t cmd, void* payload, int32_t count, RequestUserData* userData,
                           IAPP_msgqueue::MsgParamCallBack cleanup, PFN_ReplyPayloadFree payloadFree) = 0;
    // OnResponse with the record's values.
    virtual int OnResponseRecord(const RespRecord& record) = 0;

protected:
    ~IRespObserver() = default;
};
