#pragma once
// Test support: a reply poster that keeps what the parsers post, and a caller tag
// whose release function counts its calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "IRespObserver.h"
#include "ReplyRelease.h"

namespace reqcore_test {

// Counts the release calls of tags made by MakeTag, and checks their arguments.
inline std::atomic<int> g_tagReleases{0};

extern "C" inline void CountTagRelease(RequestUserData* block, intptr_t* data1, intptr_t* data2)
{
    EXPECT_EQ(data1, &block->data1);
    EXPECT_EQ(data2, &block->data2);
    g_tagReleases.fetch_add(1);
}

inline RequestUserData MakeTag(const char* tag, intptr_t data1 = 0, intptr_t data2 = 0)
{
    RequestUserData block;
    std::memset(&block, 0, sizeof(block));
    std::strncpy(block.tag, tag, sizeof(block.tag) - 1);
    block.data1 = data1;
    block.data2 = data2;
    block.release = CountTagRelease;
    return block;
}

// Keeps every posted result; releases them all (as a refused message would be) when
// destroyed, so that nothing leaks.
class RecordingPoster : public IRespObserver {
public:
    ~RecordingPoster()
    {
        for (const RespRecord& r : posts)
            ReleaseUnpostedResult(r);
    }
    int OnResponse(uint32_t msgId, int32_t cmd, void* payload, int32_t count, RequestUserData* userData,
                   IAPP_msgqueue::MsgParamCallBack cleanup, PFN_ReplyPayloadFree payloadFree) override
    {
        posts.push_back(RespRecord{msgId, cmd, payload, count, userData, cleanup, payloadFree});
        return 0;
    }
    int OnResponseRecord(const RespRecord& record) override
    {
        return OnResponse(record.msgId, record.cmd, record.payload, record.count, record.userData, record.cleanup,
                          record.payloadFree);
    }

    std::vector<RespRecord> posts;
};

}  // namespace reqcore_test
