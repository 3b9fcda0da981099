// The event manager ("core_eventmagr") of the real core library: handler
// levels, level ranges, posted events, changes during a walk, threads.

#include <atomic>
#include <climits>
#include <memory>

#include "CoreLibrary.h"

namespace appcore_test {
namespace {

using IAPP_interface::IEvent;
using IAPP_interface::MakeLevelRange;

constexpr uint32_t kAllLevels = 5;
constexpr uint32_t kProbe = 500;  // an id nobody else sends

class EventMagrTest : public ::testing::Test {
protected:
    // The shut-down at the end reaches every handler still registered; their
    // extra steps refer to the test body's locals, which are gone by then.
    void TearDown() override
    {
        for (auto& h : m_handlers)
            h->onEvent = nullptr;
    }

    // A handler per name; kept until the library is closed.
    RecordingHandler& Handler(const std::string& name)
    {
        m_handlers.push_back(std::make_unique<RecordingHandler>(name, recorder));
        return *m_handlers.back();
    }
    void Send(uint32_t hcode, uint32_t levelRange, intptr_t param0 = 0)
    {
        EXPECT_EQ(events->SendEvent(hcode, param0, 0, 0, 0, levelRange), 0);
    }

    Recorder recorder;
    std::vector<std::unique_ptr<RecordingHandler>> m_handlers;
    CoreLibrary lib;  // declared after the handlers: closed before they go
    IEvent* events = lib.events();
};

TEST_F(EventMagrTest, RegisteringAgainMovesToTheEndOfTheNewLevelOnly)
{
    auto& a = Handler("a");
    auto& b = Handler("b");
    auto& c = Handler("c");
    EXPECT_EQ(events->RegisterHandler(3, &a), 0);
    EXPECT_EQ(events->RegisterHandler(4, &b), 0);
    EXPECT_EQ(events->RegisterHandler(4, &c), 0);
    EXPECT_EQ(events->RegisterHandler(4, &a), 0);  // moved from 3, after c
    EXPECT_EQ(events->RegisterHandler(4, &b), 0);  // already there: unchanged
    Send(kProbe, kAllLevels);
    EXPECT_EQ(recorder.Names(kProbe), (std::vector<std::string>{"b", "c", "a"}));
    recorder.Take();
    Send(kProbe, MakeLevelRange(3, 3));
    EXPECT_TRUE(recorder.Names(kProbe).empty()) << "left behind at level 3";
    EXPECT_EQ(events->UnregisterHandler(&a), 0);
    EXPECT_EQ(events->UnregisterHandler(&a), -1);
}

TEST_F(EventMagrTest, LevelsOutsideZeroToFiveAreRefused)
{
    auto& h = Handler("h");
    for (int level : {-1, 6, 100, INT_MIN, INT_MAX}) {
        EXPECT_EQ(events->RegisterHandler(level, &h), -1) << level;
    }
    Send(kProbe, kAllLevels);
    EXPECT_TRUE(recorder.Names(kProbe).empty());
    EXPECT_EQ(events->UnregisterHandler(&h), -1);
}

TEST_F(EventMagrTest, LevelRangesWalkFromTheHighHalfToTheLowHalf)
{
    // Two handlers at level 2 show the registration order within a level.
    const char* names[] = {"0", "1", "2", "2b", "3", "4", "5"};
    const int levels[] = {0, 1, 2, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(events->RegisterHandler(levels[i], &Handler(names[i])), 0);

    using V = std::vector<std::string>;
    const struct {
        uint32_t range;
        V expected;
    } cases[] = {
        {5, V{"0", "1", "2", "2b", "3", "4", "5"}},
        {4, V{"0", "1", "2", "2b", "3", "4"}},
        {0, V{"0"}},
        {MakeLevelRange(5, 0), V{"5", "4", "3", "2", "2b", "1", "0"}},
        {MakeLevelRange(3, 3), V{"3"}},
        {MakeLevelRange(2, 4), V{"2", "2b", "3", "4"}},
        {MakeLevelRange(4, 1), V{"4", "3", "2", "2b", "1"}},
        // Levels above 5 are cut off; a range wholly above 5 reaches nobody.
        {MakeLevelRange(0, 9), V{"0", "1", "2", "2b", "3", "4", "5"}},
        {MakeLevelRange(9, 3), V{"5", "4", "3"}},
        {MakeLevelRange(7, 9), V{}},
        {MakeLevelRange(9, 9), V{}},
        {0xFFFFFFFFu, V{}},
    };
    for (const auto& c : cases) {
        Send(kProbe, c.range);
        EXPECT_EQ(recorder.Names(kProbe), c.expected) << "levelRange 0x" << std::hex << c.range;
        recorder.Take();
    }
}

TEST_F(EventMagrTest, ParametersReachEveryHandlerUnchanged)
{
    ASSERT_EQ(events->RegisterHandler(0, &Handler("low")), 0);
    ASSERT_EQ(events->RegisterHandler(5, &Handler("high")), 0);
    int payload = 7;
    const intptr_t p0 = -1, p1 = reinterpret_cast<intptr_t>(&payload), p2 = INTPTR_MAX, p3 = INTPTR_MIN;
    EXPECT_EQ(events->SendEvent(0xFFFFFFFEu, p0, p1, p2, p3, kAllLevels), 0);
    const auto seen = recorder.Take();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& d : seen) {
        EXPECT_EQ(d.hcode, 0xFFFFFFFEu);
        EXPECT_EQ(d.param0, p0);
        EXPECT_EQ(d.param1, p1);
        EXPECT_EQ(d.param2, p2);
        EXPECT_EQ(d.param3, p3);
    }
}

TEST_F(EventMagrTest, PostedEventsWaitForTheNextSendAndFollowItsHandlers)
{
    auto& h = Handler("h");
    ASSERT_EQ(events->RegisterHandler(2, &h), 0);
    EXPECT_EQ(events->PostEvent(kProbe, 1, 0, 0, 0, kAllLevels), 0);
    EXPECT_EQ(events->PostEvent(kProbe, 2, 0, 0, 0, kAllLevels), 0);
    EXPECT_TRUE(recorder.Take().empty()) << "posting must never deliver";

    Send(kProbe, kAllLevels, 0);
    std::vector<intptr_t> order;
    for (const auto& d : recorder.Take())
        order.push_back(d.param0);
    EXPECT_EQ(order, (std::vector<intptr_t>{0, 1, 2}));

    // A posted record keeps its own level range.
    EXPECT_EQ(events->PostEvent(kProbe, 3, 0, 0, 0, MakeLevelRange(4, 5)), 0);
    Send(kProbe + 1, kAllLevels);
    EXPECT_EQ(recorder.Names(kProbe), std::vector<std::string>{});
}

TEST_F(EventMagrTest, EventsPostedDuringDeliveryComeBeforeTheRestOfTheirBatch)
{
    auto& h = Handler("h");
    // Posts: while the send X (param0 100) runs, P (101); while A (1) is
    // delivered, A1 (11) and A2 (12); while A1 is delivered, A11 (111).
    h.onEvent = [&](const Delivery& d) {
        const intptr_t p0 = d.param0;
        const intptr_t follow[][2] = {{100, 101}, {1, 11}, {1, 12}, {11, 111}};
        for (const auto& f : follow)
            if (f[0] == p0)
                events->PostEvent(kProbe, f[1], 0, 0, 0, kAllLevels);
    };
    ASSERT_EQ(events->RegisterHandler(1, &h), 0);
    events->PostEvent(kProbe, 1, 0, 0, 0, kAllLevels);
    events->PostEvent(kProbe, 2, 0, 0, 0, kAllLevels);

    Send(kProbe, kAllLevels, 100);
    std::vector<intptr_t> order;
    for (const auto& d : recorder.Take())
        order.push_back(d.param0);
    // The same order as if every posted record were delivered by a SendEvent
    // of its own that then delivered what had been posted meanwhile.
    EXPECT_EQ(order, (std::vector<intptr_t>{100, 1, 11, 111, 12, 2, 101}));
}

TEST_F(EventMagrTest, AHandlerThatPostsOnEveryDeliveryDoesNotExhaustTheStack)
{
    // Each delivery posts the next one: a chain far deeper than any thread
    // stack could hold as nested calls.
    constexpr intptr_t kChain = 200000;
    auto& h = Handler("h");
    intptr_t expected = 0;
    bool inOrder = true;
    h.onEvent = [&](const Delivery& d) {
        const intptr_t p0 = d.param0;
        inOrder = inOrder && p0 == expected;
        ++expected;
        if (p0 + 1 < kChain)
            events->PostEvent(kProbe, p0 + 1, 0, 0, 0, kAllLevels);
    };
    ASSERT_EQ(events->RegisterHandler(0, &h), 0);
    Send(kProbe, kAllLevels, 0);
    EXPECT_EQ(expected, kChain);
    EXPECT_TRUE(inOrder);
    recorder.Take();
}

TEST_F(EventMagrTest, AHandlerMaySendPostAndRegisterOnItsOwnThread)
{
    auto& outer = Handler("outer");
    auto& inner = Handler("inner");
    auto& late = Handler("late");
    outer.onEvent = [&](const Delivery& d) {
        if (d.hcode != kProbe)
            return;
        events->PostEvent(kProbe + 2, 0, 0, 0, 0, kAllLevels);
        events->SendEvent(kProbe + 1, 0, 0, 0, 0, MakeLevelRange(4, 4));
        events->RegisterHandler(2, &late);
    };
    ASSERT_EQ(events->RegisterHandler(2, &outer), 0);
    ASSERT_EQ(events->RegisterHandler(4, &inner), 0);
    Send(kProbe, MakeLevelRange(2, 2));
    std::vector<std::string> seen;
    for (const auto& d : recorder.Take())
        seen.push_back(d.handler + ":" + std::to_string(d.hcode - kProbe));
    // The nested send delivers its own event and then what was posted before
    // it; a handler added to the level being walked is reached by that walk.
    EXPECT_EQ(seen, (std::vector<std::string>{"outer:0", "inner:1", "outer:2", "inner:2", "late:0"}));
}

TEST_F(EventMagrTest, AHandlerRemovedDuringAWalkIsNotCalledAgain)
{
    auto& first = Handler("first");
    auto& second = Handler("second");
    auto& third = Handler("third");
    auto& other = Handler("other");
    first.onEvent = [&](const Delivery&) {
        EXPECT_EQ(events->UnregisterHandler(&second), 0);
        EXPECT_EQ(events->UnregisterHandler(&first), 0);
        EXPECT_EQ(events->RegisterHandler(0, &third), 0);  // moved to a level already walked
    };
    ASSERT_EQ(events->RegisterHandler(3, &first), 0);
    ASSERT_EQ(events->RegisterHandler(3, &second), 0);
    ASSERT_EQ(events->RegisterHandler(3, &third), 0);
    ASSERT_EQ(events->RegisterHandler(3, &other), 0);
    Send(kProbe, kAllLevels);
    EXPECT_EQ(recorder.Names(kProbe), (std::vector<std::string>{"first", "other"}));
    recorder.Take();

    Send(kProbe, kAllLevels);
    EXPECT_EQ(recorder.Names(kProbe), (std::vector<std::string>{"third", "other"}));
    EXPECT_EQ(events->UnregisterHandler(&second), -1);
    EXPECT_EQ(events->UnregisterHandler(&third), 0);
    EXPECT_EQ(events->UnregisterHandler(&other), 0);
}

TEST_F(EventMagrTest, ShutDownSendsEventZeroLevelByLevelAndEmptiesTheLists)
{
    ASSERT_EQ(events->RegisterHandler(5, &Handler("5")), 0);
    ASSERT_EQ(events->RegisterHandler(0, &Handler("0")), 0);
    ASSERT_EQ(events->RegisterHandler(3, &Handler("3")), 0);
    ASSERT_EQ(events->RegisterHandler(0, &Handler("0b")), 0);
    events->PostEvent(kProbe, 1, 0, 0, 0, kAllLevels);

    lib.Destroy();
    const auto seen = recorder.Take();
    std::vector<std::string> names;
    for (const auto& d : seen) {
        names.push_back(d.handler);
        EXPECT_EQ(d.hcode, IAPP_interface::E_EVENT_HCODE_CORE_SHUTDOWN);
        EXPECT_EQ(d.param0 | d.param1 | d.param2 | d.param3, 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0", "0b", "3", "5"}));
    for (const auto& h : m_handlers)
        EXPECT_EQ(events->UnregisterHandler(h.get()), -1);

    // The posted record survived the shut-down and goes out with the next send.
    auto& after = Handler("after");
    ASSERT_EQ(events->RegisterHandler(1, &after), 0);
    Send(kProbe + 1, kAllLevels);
    std::vector<std::string> later;
    for (const auto& d : recorder.Take())
        later.push_back(d.handler + ":" + std::to_string(d.hcode - kProbe) + ":" + std::to_string(d.param0));
    EXPECT_EQ(later, (std::vector<std::string>{"after:1:0", "after:0:1"}));
}

TEST_F(EventMagrTest, EventsPostedButNeverFollowedByASendAreDropped)
{
    ASSERT_EQ(events->RegisterHandler(2, &Handler("h")), 0);
    events->PostEvent(kProbe, 0, 0, 0, 0, kAllLevels);
    lib.Close();  // shut-down, then the library unloads with the record still posted
    EXPECT_TRUE(recorder.Names(kProbe).empty());
}

TEST_F(EventMagrTest, SendsOnTwoThreadsAreNeverInterleaved)
{
    constexpr int kSends = 3000;
    constexpr int kHandlers = 3;
    std::atomic<bool> busy{false};
    std::atomic<int> overlaps{0};
    for (int i = 0; i < kHandlers; ++i) {
        auto& h = Handler(std::to_string(i));
        h.onEvent = [&](const Delivery&) {
            if (busy.exchange(true))
                ++overlaps;
            std::this_thread::yield();
            busy.store(false);
        };
        ASSERT_EQ(events->RegisterHandler(i * 2, &h), 0);
    }
    auto sender = [&](intptr_t who) {
        for (int n = 0; n < kSends; ++n)
            events->SendEvent(kProbe, who, n, 0, 0, kAllLevels);
    };
    std::thread t1(sender, 1), t2(sender, 2);
    t1.join();
    t2.join();

    EXPECT_EQ(overlaps.load(), 0);
    // Every send's handlers ran back to back, in level order.
    const auto seen = recorder.Take();
    ASSERT_EQ(seen.size(), size_t{2 * kSends * kHandlers});
    for (size_t i = 0; i < seen.size(); i += kHandlers) {
        for (int k = 0; k < kHandlers; ++k) {
            EXPECT_EQ(seen[i + k].handler, std::to_string(k));
            EXPECT_EQ(seen[i + k].param0, seen[i].param0);
            EXPECT_EQ(seen[i + k].param1, seen[i].param1);
            EXPECT_EQ(seen[i + k].thread, seen[i].thread);
        }
    }
}

TEST_F(EventMagrTest, APostedEventIsDeliveredOnTheThreadOfTheNextSend)
{
    ASSERT_EQ(events->RegisterHandler(3, &Handler("h")), 0);
    events->PostEvent(kProbe, 42, 0, 0, 0, kAllLevels);
    std::thread::id sender;
    std::thread t([&] {
        sender = std::this_thread::get_id();
        events->SendEvent(kProbe + 1, 0, 0, 0, 0, kAllLevels);
    });
    t.join();
    const auto seen = recorder.Take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].param0, 42);
    EXPECT_EQ(seen[1].thread, sender);
    EXPECT_NE(seen[1].thread, std::this_thread::get_id());
}

TEST_F(EventMagrTest, EveryEventPostedFromManyThreadsIsDeliveredExactlyOnce)
{
    // While a sender delivers, records posted meanwhile go before the rest of
    // its batch, so records of one poster may overtake each other; none may
    // be lost or delivered twice.
    constexpr int kPosters = 3;
    constexpr int kPosts = 2000;
    ASSERT_EQ(events->RegisterHandler(1, &Handler("h")), 0);
    std::atomic<bool> posting{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < kPosters; ++p) {
        threads.emplace_back([&, p] {
            for (int n = 0; n < kPosts; ++n)
                events->PostEvent(kProbe, p, n, 0, 0, kAllLevels);
        });
    }
    std::thread sender([&] {
        while (posting.load())
            events->SendEvent(kProbe + 1, 0, 0, 0, 0, kAllLevels);
    });
    for (auto& t : threads)
        t.join();
    posting.store(false);
    sender.join();
    events->SendEvent(kProbe + 1, 0, 0, 0, 0, kAllLevels);

    std::vector<std::vector<int>> count(kPosters, std::vector<int>(kPosts, 0));
    for (const auto& d : recorder.Take()) {
        if (d.hcode != kProbe)
            continue;
        ASSERT_LT(d.param0, kPosters);
        ASSERT_LT(d.param1, kPosts);
        ++count[d.param0][d.param1];
    }
    for (int p = 0; p < kPosters; ++p)
        for (int n = 0; n < kPosts; ++n)
            ASSERT_EQ(count[p][n], 1) << "poster " << p << " record " << n;
}

}  // namespace
}  // namespace appcore_test
