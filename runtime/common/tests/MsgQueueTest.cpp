// The message queue on one thread: acceptance and release calls, order, counts,
// stop and start, pop, removal, callbacks and the readiness handle.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "comm/MsgQueue.h"

using IAPP_msgqueue::CMsgQueue;
using IAPP_msgqueue::IMsgCallBack;
using IAPP_msgqueue::TMSGDATA;

namespace {

// What happened, in order: "acc:<id>", "rel:<id>", "msg:<id>" (dispatch to a
// callback, with the callback's tag when it has one).
std::vector<std::string> g_log;

void LogCallback(uint32_t hcode, void*&, void*&, void*&, void*&, bool queued, void*) {
    g_log.push_back((queued ? "acc:" : "rel:") + std::to_string(hcode));
}

// Frees the int payload in param1 on release; on acceptance doubles it, to show
// that the references point into the queued record.
void PayloadCallback(uint32_t hcode, void*&, void*& param1, void*&, void*&, bool queued, void*) {
    auto* value = static_cast<int*>(param1);
    if (queued) {
        *value *= 2;
        g_log.push_back("acc:" + std::to_string(hcode));
    } else {
        delete value;
        param1 = nullptr;
        g_log.push_back("rel:" + std::to_string(hcode));
    }
}

class Recorder : public IMsgCallBack {
public:
    explicit Recorder(std::string tag = "") : m_tag(std::move(tag)) {}
    void OnMsg(const TMSGDATA* msg) override {
        last = *msg;
        g_log.push_back("msg:" + std::to_string(msg->hcode) + m_tag);
    }
    TMSGDATA last{};

private:
    std::string m_tag;
};

class MsgQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        queue.AddCallBack(&recorder);
    }
    int PushId(uint32_t id) { return queue.Push(id, nullptr, nullptr, nullptr, nullptr, &LogCallback, nullptr, 4); }
    int FrontId(uint32_t id) { return queue.Front(id, nullptr, nullptr, nullptr, nullptr, &LogCallback, nullptr, 4); }

    CMsgQueue queue;
    Recorder recorder;
};

using Log = std::vector<std::string>;

TEST_F(MsgQueueTest, AcceptsUnderPushAndReleasesAfterDispatch) {
    int marker = 0;
    ASSERT_EQ(queue.Push(901, reinterpret_cast<void*>(intptr_t{401}), &marker, reinterpret_cast<void*>(intptr_t{3}),
                         nullptr, &LogCallback, &marker, 5),
              1);
    EXPECT_EQ(g_log, Log{"acc:901"});  // the accept call happened inside Push
    EXPECT_EQ(queue.CallMsgQueue(1), 0);
    EXPECT_EQ(g_log, (Log{"acc:901", "msg:901", "rel:901"}));
    EXPECT_EQ(recorder.last.hcode, 901u);
    EXPECT_EQ(reinterpret_cast<intptr_t>(recorder.last.param0), 401);
    EXPECT_EQ(recorder.last.param1, &marker);
    EXPECT_EQ(reinterpret_cast<intptr_t>(recorder.last.param2), 3);
    EXPECT_EQ(recorder.last.param3, nullptr);
    EXPECT_EQ(recorder.last.cbContext, &marker);
    EXPECT_EQ(recorder.last.levelRange, 5u);
    EXPECT_EQ(recorder.last.paramCallBack, &LogCallback);
}

TEST_F(MsgQueueTest, CallbackMayChangeParametersInTheRecord) {
    ASSERT_EQ(queue.Push(126, nullptr, new int(21), nullptr, nullptr, &PayloadCallback, nullptr, 5), 1);
    queue.CallMsgQueue(0);
    // The payload was doubled in place at acceptance and freed at release.
    EXPECT_EQ(g_log, (Log{"acc:126", "msg:126", "rel:126"}));
}

TEST_F(MsgQueueTest, DispatchesOneAtATimeAndCountsWhatIsLeft) {
    PushId(1);
    PushId(2);
    EXPECT_EQ(queue.CallMsgQueue(0), 1);
    EXPECT_EQ(recorder.last.hcode, 1u);
    EXPECT_EQ(queue.CallMsgQueue(-3), 0);
    EXPECT_EQ(recorder.last.hcode, 2u);
    EXPECT_EQ(queue.CallMsgQueue(1), 0);  // empty: nothing dispatched
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "msg:1", "rel:1", "msg:2", "rel:2"}));
}

TEST_F(MsgQueueTest, DispatchesSeveralOldestFirst) {
    PushId(1);
    PushId(2);
    PushId(3);
    EXPECT_EQ(queue.CallMsgQueue(2), 1);
    EXPECT_EQ(queue.CallMsgQueue(5), 0);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "acc:3", "msg:1", "rel:1", "msg:2", "rel:2", "msg:3", "rel:3"}));
}

TEST_F(MsgQueueTest, FrontGoesBeforeQueuedMessages) {
    PushId(1);
    PushId(2);
    FrontId(3);
    auto* record = new TMSGDATA{4, nullptr, nullptr, nullptr, nullptr, nullptr, 4, &LogCallback};
    EXPECT_EQ(queue.Front(record), 1);
    queue.CallMsgQueue(10);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "acc:3", "acc:4", "msg:4", "rel:4", "msg:3", "rel:3", "msg:1",
                          "rel:1", "msg:2", "rel:2"}));
}

TEST_F(MsgQueueTest, CountExcludesMessagesPushedDuringDispatch) {
    class Repusher : public IMsgCallBack {
    public:
        explicit Repusher(CMsgQueue& q) : q(q) {}
        void OnMsg(const TMSGDATA* msg) override {
            if (msg->hcode < 3)
                q.Push(msg->hcode + 10, nullptr, nullptr, nullptr, nullptr, &LogCallback, nullptr, 4);
        }
        CMsgQueue& q;
    } repusher(queue);
    queue.AddCallBack(&repusher);
    PushId(1);
    PushId(2);
    EXPECT_EQ(queue.CallMsgQueue(2), 0);  // counted before the two pushes from OnMsg
    EXPECT_EQ(queue.CallMsgQueue(5), 0);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "rel:11"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "rel:12"), 1);
    queue.RemoveCallBack(&repusher);
}

TEST_F(MsgQueueTest, StoppedQueueRefusesWithoutCallingAndKeepsWhatItHolds) {
    PushId(1);
    queue.Stop();
    int* payload = new int(7);
    EXPECT_EQ(queue.Push(2, nullptr, payload, nullptr, nullptr, &PayloadCallback, nullptr, 4), 0);
    EXPECT_EQ(queue.Front(3, nullptr, payload, nullptr, nullptr, &PayloadCallback, nullptr, 4), 0);
    auto* record = new TMSGDATA{4, nullptr, payload, nullptr, nullptr, nullptr, 4, &PayloadCallback};
    EXPECT_EQ(queue.Push(record), 0);
    EXPECT_EQ(queue.Front(record), 0);
    // Nothing was called: the payload is untouched and still the poster's.
    EXPECT_EQ(*payload, 7);
    EXPECT_EQ(g_log, Log{"acc:1"});
    delete record;
    delete payload;

    EXPECT_EQ(queue.CallMsgQueue(1), 0);  // the earlier message still dispatches
    EXPECT_EQ(g_log, (Log{"acc:1", "msg:1", "rel:1"}));

    queue.Start();
    EXPECT_EQ(PushId(5), 1);
    EXPECT_EQ(queue.CallMsgQueue(1), 0);
    EXPECT_EQ(g_log.back(), "rel:5");
}

TEST_F(MsgQueueTest, RemoveAllWithoutDispatchOnlyReleases) {
    PushId(1);
    PushId(2);
    queue.RemoveAll(false);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "rel:1", "rel:2"}));
    EXPECT_EQ(queue.CallMsgQueue(1), 0);
    EXPECT_EQ(g_log.size(), 4u);
}

TEST_F(MsgQueueTest, RemoveAllWithDispatchDispatchesEachBeforeItsRelease) {
    PushId(1);
    PushId(2);
    queue.RemoveAll(true);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "msg:1", "rel:1", "msg:2", "rel:2"}));
}

TEST_F(MsgQueueTest, PopHandsTheRecordBack) {
    auto* record = new TMSGDATA{7, nullptr, nullptr, nullptr, nullptr, nullptr, 4, &LogCallback};
    PushId(1);
    ASSERT_EQ(queue.Push(record), 1);
    PushId(2);
    EXPECT_EQ(queue.Pop(record), 1);
    EXPECT_EQ(queue.Pop(record), 0);
    EXPECT_EQ(queue.Pop(nullptr), 0);
    EXPECT_EQ(queue.CallMsgQueue(10), 0);
    // The popped record was accepted but never dispatched or released by the queue.
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:7", "acc:2", "msg:1", "rel:1", "msg:2", "rel:2"}));
    delete record;
}

// The drain takes messages from a batch it moved aside while later pushes
// queue behind it: order, front insertion, pop and the count hold across both.
TEST_F(MsgQueueTest, OrderCountAndPopHoldAcrossADrainInProgress) {
    PushId(1);
    PushId(2);
    PushId(3);
    EXPECT_EQ(queue.CallMsgQueue(1), 2);  // 1 dispatched; 2 and 3 wait in the drain's batch
    auto* late = new TMSGDATA{5, nullptr, nullptr, nullptr, nullptr, nullptr, 4, &LogCallback};
    PushId(4);
    ASSERT_EQ(queue.Push(late), 1);
    PushId(6);
    FrontId(9);  // before everything still queued, the batch included
    auto* early = new TMSGDATA{8, nullptr, nullptr, nullptr, nullptr, nullptr, 4, &LogCallback};
    ASSERT_EQ(queue.Front(early), 1);
    EXPECT_EQ(queue.Pop(late), 1);   // from the newer part
    EXPECT_EQ(queue.Pop(early), 1);  // from the batch
    EXPECT_EQ(queue.CallMsgQueue(1), 4);  // 9 dispatched; 2, 3, 4 and 6 left
    EXPECT_EQ(queue.CallMsgQueue(10), 0);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "acc:3", "msg:1", "rel:1", "acc:4", "acc:5", "acc:6", "acc:9", "acc:8",
                          "msg:9", "rel:9", "msg:2", "rel:2", "msg:3", "rel:3", "msg:4", "rel:4", "msg:6", "rel:6"}));
    delete late;
    delete early;
}

// The accept call runs outside the queue's lock: it may push again.
void PushingCallback(uint32_t hcode, void*&, void*&, void*&, void*&, bool queued, void* context) {
    g_log.push_back((queued ? "acc:" : "rel:") + std::to_string(hcode));
    if (queued && hcode == 1)
        static_cast<CMsgQueue*>(context)->Push(2, nullptr, nullptr, nullptr, nullptr, &LogCallback, nullptr, 4);
}

TEST_F(MsgQueueTest, AcceptCallMayPushAgain) {
    ASSERT_EQ(queue.Push(1, nullptr, nullptr, nullptr, nullptr, &PushingCallback, &queue, 4), 1);
    EXPECT_EQ(queue.CallMsgQueue(10), 0);
    // The inner push was linked first: its record was accepted before the outer one.
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "msg:2", "rel:2", "msg:1", "rel:1"}));
}

TEST_F(MsgQueueTest, NullRecordIsRefused) {
    EXPECT_EQ(queue.Push(nullptr), 0);
    EXPECT_EQ(queue.Front(nullptr), 0);
}

TEST_F(MsgQueueTest, MessageWithoutCallbackIsDispatched) {
    ASSERT_EQ(queue.Push(104, reinterpret_cast<void*>(intptr_t{500}), nullptr, nullptr, nullptr, nullptr, nullptr, 4), 1);
    EXPECT_EQ(queue.CallMsgQueue(1), 0);
    EXPECT_EQ(g_log, Log{"msg:104"});
}

TEST_F(MsgQueueTest, DestructorReleasesQueuedMessagesUndispatched) {
    {
        CMsgQueue local;
        Recorder other;
        local.AddCallBack(&other);
        local.Push(1, nullptr, new int(1), nullptr, nullptr, &PayloadCallback, nullptr, 4);
        local.Push(2, nullptr, new int(2), nullptr, nullptr, &PayloadCallback, nullptr, 4);
    }
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "rel:1", "rel:2"}));  // and ASan sees no leak
}

// Before a library is closed, its messages go: those whose release function or
// context lies in it are released undispatched, wherever they wait (front,
// middle, the newest), and the rest keep their order; the queue's ends stay
// right for later pushes. This program is the library here.
TEST_F(MsgQueueTest, ReleaseModuleTakesOnlyThatLibrarysMessages) {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    const auto keep = [&](uint32_t id) { queue.Push(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4); };
    keep(10);
    PushId(1);
    keep(11);
    queue.Push(12, nullptr, nullptr, nullptr, nullptr, nullptr, &g_log, 4);  // its context is this program's
    FrontId(2);
    PushId(3);
    EXPECT_EQ(queue.ReleaseModule(nullptr), 0);
    void* comm = ::dlopen("libTvrComm.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(queue.ReleaseModule(comm), 0) << "nothing of that library is queued";
    ::dlclose(comm);
    EXPECT_EQ(queue.ReleaseModule(self), 4);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "acc:3", "rel:2", "rel:1", "rel:3"}));
    keep(13);
    EXPECT_EQ(queue.CallMsgQueue(10), 0);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "acc:3", "rel:2", "rel:1", "rel:3", "msg:10", "msg:11", "msg:13"}));
    ::dlclose(self);
}

TEST_F(MsgQueueTest, CallbacksRunInAddressOrderEachOnce) {
    Recorder pair[2] = {Recorder(":a"), Recorder(":b")};  // pair[0] has the lower address
    queue.RemoveCallBack(&recorder);
    queue.AddCallBack(&pair[1]);
    queue.AddCallBack(&pair[0]);
    queue.AddCallBack(&pair[1]);
    queue.AddCallBack(nullptr);
    PushId(1);
    queue.CallMsgQueue(1);
    EXPECT_EQ(g_log, (Log{"acc:1", "msg:1:a", "msg:1:b", "rel:1"}));

    g_log.clear();
    queue.RemoveCallBack(&pair[0]);
    queue.RemoveCallBack(&pair[0]);  // not there any more: nothing happens
    PushId(2);
    queue.CallMsgQueue(1);
    EXPECT_EQ(g_log, (Log{"acc:2", "msg:2:b", "rel:2"}));
    queue.RemoveCallBack(&pair[1]);
}

// A callback that removes itself, or one after it, while a message is dispatched.
TEST_F(MsgQueueTest, CallbackRemovedDuringDispatchIsNotCalledAgain) {
    class Remover : public IMsgCallBack {
    public:
        void OnMsg(const TMSGDATA* msg) override {
            g_log.push_back("msg:" + std::to_string(msg->hcode) + tag);
            for (IMsgCallBack* victim : victims)
                q->RemoveCallBack(victim);
        }
        CMsgQueue* q = nullptr;
        std::string tag;
        std::vector<IMsgCallBack*> victims;
    };
    queue.RemoveCallBack(&recorder);
    Remover three[3];
    for (int i = 0; i < 3; ++i) {
        three[i].q = &queue;
        three[i].tag = ":" + std::to_string(i);
        queue.AddCallBack(&three[i]);
    }
    three[0].victims = {&three[0], &three[2]};  // itself and the last one
    PushId(1);
    PushId(2);
    queue.CallMsgQueue(2);
    EXPECT_EQ(g_log, (Log{"acc:1", "acc:2", "msg:1:0", "msg:1:1", "rel:1", "msg:2:1", "rel:2"}));
    queue.RemoveCallBack(&three[1]);
}

TEST_F(MsgQueueTest, HandleSignalsAcceptedPushes) {
    PushId(1);
    const int fd = queue.getHandle();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(queue.getHandle(), fd);
    auto readable = [fd] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    EXPECT_TRUE(readable());  // made while a message was queued
    uint64_t value = 0;
    ASSERT_EQ(::read(fd, &value, sizeof value), static_cast<ssize_t>(sizeof value));
    EXPECT_FALSE(readable());  // reading resets it

    queue.Stop();
    PushId(2);
    EXPECT_FALSE(readable());  // a refused push does not signal
    queue.Start();
    PushId(3);
    EXPECT_TRUE(readable());
    queue.RemoveAll(false);
}

TEST(MsgQueueFactory, MakesAWorkingQueue) {
    auto queue = IAPP_msgqueue::CreateMsgQueue();
    ASSERT_NE(queue, nullptr);
    IAPP_msgqueue::IMsgQueue* service = queue.get();  // what "core_msgqueue" holds
    EXPECT_EQ(service->Push(100, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 5), 1);
    EXPECT_EQ(service->CallMsgQueue(1), 0);
}

}  // namespace
