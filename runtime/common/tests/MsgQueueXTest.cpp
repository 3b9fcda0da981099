// CMsgQueueX: forwarding with level range 4, refusal by the target, holding back
// and signalling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/MsgQueue.h"
#include "comm/MsgQueueX.h"

using IAPP_msgqueue::CMsgQueue;
using IAPP_msgqueue::CMsgQueueX;
using IAPP_msgqueue::IMsgCallBack;
using IAPP_msgqueue::TMSGDATA;

namespace {

// Records, in call order, each accept ("acc:N"), release ("rel:N") and dispatch ("msg:N"), so a
// test can check how the handle, the target and the release function interleave; SetUp empties it
// before each test.
std::vector<std::string> g_calls;

// Frees the int payload in param1 on release, as a poster's release function does.
void Release(uint32_t hcode, void*&, void*& param1, void*&, void*&, bool queued, void*) {
    // The flag tells the two calls apart: true means the target took the message, false means it
    // is let go, and only then is the int payload in param1 freed and nulled.
    g_calls.push_back((queued ? "acc:" : "rel:") + std::to_string(hcode));
    if (!queued) {
        delete static_cast<int*>(param1);
        param1 = nullptr;
    }
}

class Recorder : public IMsgCallBack {
public:
    // Keeps each dispatched message's levelRange as well, so a test can see which range the handle
    // stamped on it.
    void OnMsg(const TMSGDATA* msg) override {
        g_calls.push_back("msg:" + std::to_string(msg->hcode));
        ranges.push_back(msg->levelRange);
    }
    std::vector<uint32_t> ranges;
};

using Calls = std::vector<std::string>;

// The handle is declared last, so it is destroyed before the recorder and the queue it may point
// to.
class MsgQueueXTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        queue.AddCallBack(&recorder);
    }
    // Each helper posts a heap int that only Release frees, so a lost or doubled release shows up
    // under the address sanitizer.
    int Push(uint32_t id) { return handle.Push(id, nullptr, new int(1), nullptr, nullptr, &Release, nullptr); }
    int PushWait(uint32_t id) { return handle.PushWait(id, nullptr, new int(1), nullptr, nullptr, &Release, nullptr); }

    CMsgQueue queue;
    Recorder recorder;
    CMsgQueueX handle;
};

TEST_F(MsgQueueXTest, WithoutTargetRefusesAndCallsNothing) {
    EXPECT_EQ(handle.Query(), nullptr);
    int payload = 3;
    EXPECT_EQ(handle.Push(1, nullptr, &payload, nullptr, nullptr, &Release, nullptr), 0);
    EXPECT_EQ(handle.Front(1, nullptr, &payload, nullptr, nullptr, &Release, nullptr), 0);
    EXPECT_EQ(handle.PushWait(1, nullptr, &payload, nullptr, nullptr, &Release, nullptr), 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MsgQueueXTest, ForwardsWithLevelRangeFour) {
    handle.SetMsgQueuePtr(&queue);
    EXPECT_EQ(handle.Query(), &queue);
    EXPECT_EQ(Push(1), 1);
    // Front puts message 2 ahead of the already queued 1. Both accepts come at once, then each
    // message is dispatched and released in queue order: 2 first, then 1.
    EXPECT_EQ(handle.Front(2, nullptr, new int(2), nullptr, nullptr, &Release, nullptr), 1);
    queue.CallMsgQueue(5);
    EXPECT_EQ(g_calls, (Calls{"acc:1", "acc:2", "msg:2", "rel:2", "msg:1", "rel:1"}));
    // The helpers pass no level range, yet both messages arrive with 4.
    EXPECT_EQ(recorder.ranges, (std::vector<uint32_t>{4, 4}));
}

TEST_F(MsgQueueXTest, RefusedByStoppedTargetReleasesOnce) {
    handle.SetMsgQueuePtr(&queue);
    queue.Stop();
    EXPECT_EQ(Push(1), 0);
    EXPECT_EQ(handle.Front(2, nullptr, new int(2), nullptr, nullptr, &Release, nullptr), 0);
    // Refused calls get no accept, only one release each, made before Push and Front return.
    EXPECT_EQ(g_calls, (Calls{"rel:1", "rel:2"}));  // payloads freed by the handle (ASan checks)
    EXPECT_EQ(queue.CallMsgQueue(1), 0);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(MsgQueueXTest, HoldsBackUntilSignalled) {
    handle.SetMsgQueuePtr(&queue);
    EXPECT_EQ(PushWait(1), 1);  // not holding yet: forwarded at once
    // From here PushWait keeps messages in the handle and does not pass them to the queue.
    handle.ClearQueue();        // from now on hold
    EXPECT_EQ(PushWait(2), 1);
    EXPECT_EQ(PushWait(3), 1);
    EXPECT_EQ(queue.CallMsgQueue(5), 0);
    // Message 1 is dispatched, yet the call returns 0.
    EXPECT_EQ(g_calls, (Calls{"acc:1", "msg:1", "rel:1"}));  // 2 and 3 held without an accept call

    g_calls.clear();
    handle.SignalQueue();
    // Signalling passes the held messages on in push order, and their accept calls happen now.
    EXPECT_EQ(g_calls, (Calls{"acc:2", "acc:3"}));
    EXPECT_EQ(queue.CallMsgQueue(5), 0);
    EXPECT_EQ(g_calls, (Calls{"acc:2", "acc:3", "msg:2", "rel:2", "msg:3", "rel:3"}));
    EXPECT_EQ(recorder.ranges.back(), 4u);

    g_calls.clear();  // signalled: no longer holding
    // After a signal, holding has ended, so PushWait forwards again and is accepted at once.
    EXPECT_EQ(PushWait(4), 1);
    EXPECT_EQ(g_calls, Calls{"acc:4"});
    queue.RemoveAll(false);
}

TEST_F(MsgQueueXTest, ClearQueueDropsHeldMessagesWithTheirRelease) {
    handle.SetMsgQueuePtr(&queue);
    handle.ClearQueue();
    PushWait(1);
    PushWait(2);
    // A second ClearQueue while holding releases the held messages in push order, and nothing is
    // left for the signal to forward.
    handle.ClearQueue();
    EXPECT_EQ(g_calls, (Calls{"rel:1", "rel:2"}));
    handle.SignalQueue();
    EXPECT_EQ(queue.CallMsgQueue(5), 0);
    EXPECT_EQ(g_calls.size(), 2u);  // nothing forwarded
}

TEST_F(MsgQueueXTest, SignalWithoutTargetKeepsHeldMessages) {
    handle.ClearQueue();
    ASSERT_EQ(handle.Query(), nullptr);
    // Without a target PushWait still holds (it only needs the target to forward).
    EXPECT_EQ(PushWait(1), 1);
    // With no target the signal keeps the held message; after SetMsgQueuePtr the next signal
    // forwards it.
    handle.SignalQueue();
    EXPECT_TRUE(g_calls.empty());
    handle.SetMsgQueuePtr(&queue);
    handle.SignalQueue();
    EXPECT_EQ(g_calls, Calls{"acc:1"});
    queue.RemoveAll(true);
    EXPECT_EQ(g_calls, (Calls{"acc:1", "msg:1", "rel:1"}));
}

TEST_F(MsgQueueXTest, SignalToStoppedTargetReleasesHeldMessages) {
    handle.SetMsgQueuePtr(&queue);
    handle.ClearQueue();
    PushWait(1);
    queue.Stop();
    handle.SignalQueue();
    // Forwarding to a stopped queue is refused, so the held message is released and never
    // accepted.
    EXPECT_EQ(g_calls, Calls{"rel:1"});
}

TEST_F(MsgQueueXTest, DestructorReleasesHeldMessages) {
    {
        CMsgQueueX local;
        local.ClearQueue();
        // This handle never has a target, so the message stays held until the destructor releases
        // it.
        local.PushWait(7, nullptr, new int(7), nullptr, nullptr, &Release, nullptr);
    }
    EXPECT_EQ(g_calls, Calls{"rel:7"});
}

}  // namespace
