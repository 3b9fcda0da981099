// The interface registry of the real core library: results, events 1 and 2,
// names, threads, and a fresh core after the library is unloaded.

#include <atomic>
#include <cwchar>
#include <memory>

#include "CoreLibrary.h"

namespace appcore_test {
namespace {

using IAPP_interface::E_EVENT_HCODE_INTERFACE_REGISTERED;
using IAPP_interface::E_EVENT_HCODE_INTERFACE_UNREGISTERED;

class RegistryTest : public ::testing::Test {
protected:
    // The onEvent lambdas capture the test body's locals by reference. TearDown runs after the
    // body returns and before the members, lib among them, are destroyed, so clearing them keeps a
    // later delivery from reaching dead locals.
    void TearDown() override
    {
        low.onEvent = nullptr;
        high.onEvent = nullptr;
    }

    // Handlers at the two ends of the level range, to see that events 1 and 2
    // reach every level.
    void Listen()
    {
        ASSERT_EQ(lib.events()->RegisterHandler(0, &low), 0);
        ASSERT_EQ(lib.events()->RegisterHandler(5, &high), 0);
    }

    Recorder recorder;
    RecordingHandler low{"low", recorder};
    RecordingHandler high{"high", recorder};
    // Declared after the recorder and the handlers, so it is destroyed first, while the handlers
    // registered with it still exist.
    CoreLibrary lib;
    IAPP_interface::IAppCore* core = lib.core();
    // Only their addresses matter: two distinct non-null objects to register and compare.
    int objectA = 1, objectB = 2;
};

TEST_F(RegistryTest, TheCoreServicesAreThereBeforeAnyPlugIn)
{
    for (const wchar_t* name : {L"core_eventmagr", L"core_pluginmagr", L"core_pluginlst"}) {
        void* found = nullptr;
        EXPECT_EQ(core->QueryInterface(name, &found), 0);
        EXPECT_NE(found, nullptr);
    }
}

TEST_F(RegistryTest, RegistrationResults)
{
    void* handle = core->RegisterInterface(L"svc", &objectA);
    ASSERT_NE(handle, nullptr);
    const struct {
        const wchar_t* name;
        void* object;
    } refused[] = {
        {nullptr, &objectB},
        {L"svc", nullptr},
        {nullptr, nullptr},
        {L"svc", &objectB},  // taken
    };
    // Listening starts after the first registration, so the recorder sees only what the refused
    // attempts send.
    Listen();
    for (const auto& r : refused)
        EXPECT_EQ(core->RegisterInterface(r.name, r.object), nullptr);
    EXPECT_TRUE(recorder.Take().empty()) << "a refused registration sends no event";

    void* found = nullptr;
    EXPECT_EQ(core->QueryInterface(L"svc", &found), 0);
    EXPECT_EQ(found, &objectA) << "the first registration stays";

    // An empty name is a name like any other.
    void* empty = core->RegisterInterface(L"", &objectB);
    EXPECT_NE(empty, nullptr);
    EXPECT_NE(empty, handle);
    EXPECT_EQ(core->UnregisterInterface(empty), 0);
    EXPECT_EQ(core->UnregisterInterface(handle), 0);
}

TEST_F(RegistryTest, NamesAreExactAndCaseSensitive)
{
    void* found = &objectB;
    // Upper case, mixed case, a trailing space, a prefix and the empty name all miss the
    // registered core_eventmagr.
    for (const wchar_t* name : {L"CORE_EVENTMAGR", L"Core_EventMagr", L"core_eventmagr ", L"core_event", L""}) {
        EXPECT_EQ(core->QueryInterface(name, &found), -1);
        EXPECT_EQ(found, &objectB) << "a failed lookup leaves *out as it was";
    }
    EXPECT_EQ(core->QueryInterface(nullptr, &found), -1);
    EXPECT_EQ(core->QueryInterface(L"core_eventmagr", nullptr), -1);

    void* lower = core->RegisterInterface(L"svc", &objectA);
    // SVC is a separate entry beside svc, and its lookup returns its own object.
    void* upper = core->RegisterInterface(L"SVC", &objectB);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(core->QueryInterface(L"SVC", &found), 0);
    EXPECT_EQ(found, &objectB);
    // A wide name beyond Latin-1 is kept intact.
    void* wide = core->RegisterInterface(L"服务\U0001F600", &objectA);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(core->QueryInterface(L"服务\U0001F600", &found), 0);
    EXPECT_EQ(found, &objectA);
    for (void* h : {lower, upper, wide})
        EXPECT_EQ(core->UnregisterInterface(h), 0);
}

TEST_F(RegistryTest, RegisteringAndUnregisteringSendEventsOneAndTwo)
{
    Listen();
    const wchar_t* name = L"svc.events";
    std::wstring seenDuringDelivery;
    void* foundDuringDelivery = nullptr;
    // Bound before the registration, so it runs for both events. Copying into a wstring keeps the
    // removed name after the delivery ends.
    high.onEvent = [&](const Delivery& d) {
        // The registry lock is no longer held: a handler may look the name up.
        if (d.hcode == E_EVENT_HCODE_INTERFACE_REGISTERED)
            core->QueryInterface(name, &foundDuringDelivery);
        // The removed name may only be read during the delivery.
        if (d.hcode == E_EVENT_HCODE_INTERFACE_UNREGISTERED)
            seenDuringDelivery = reinterpret_cast<const wchar_t*>(d.param1);
    };

    void* handle = core->RegisterInterface(name, &objectA);
    ASSERT_NE(handle, nullptr);
    auto seen = recorder.Take();
    // One delivery per handler, level 0 before level 5.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].handler, "low");
    EXPECT_EQ(seen[1].handler, "high");
    for (const auto& d : seen) {
        EXPECT_EQ(d.hcode, E_EVENT_HCODE_INTERFACE_REGISTERED);
        EXPECT_EQ(d.param0, 0);
        EXPECT_EQ(d.param1, reinterpret_cast<intptr_t>(name)) << "the caller's own name pointer";
        EXPECT_EQ(d.param2 | d.param3, 0);
    }
    // The new name was already visible to lookups while event 1 was being delivered.
    EXPECT_EQ(foundDuringDelivery, &objectA);

    EXPECT_EQ(core->UnregisterInterface(handle), 0);
    EXPECT_EQ(seenDuringDelivery, name) << "event 2 carries the removed name";
    seen = recorder.Take();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& d : seen) {
        EXPECT_EQ(d.hcode, E_EVENT_HCODE_INTERFACE_UNREGISTERED);
        EXPECT_EQ(d.param0 | d.param2 | d.param3, 0);
    }

    void* found = nullptr;
    EXPECT_EQ(core->QueryInterface(name, &found), -1);
    EXPECT_EQ(core->UnregisterInterface(handle), 0) << "a second unregistration still gives 0";
    EXPECT_EQ(core->UnregisterInterface(&objectA), 0) << "an unknown handle gives 0";
    EXPECT_TRUE(recorder.Take().empty()) << "and neither sends event 2";
    // A null handle is the only unregistration here that fails.
    EXPECT_EQ(core->UnregisterInterface(nullptr), -1);
}

TEST_F(RegistryTest, OnlyOneOfManyThreadsRegisteringOneNameSucceeds)
{
    // In each round six threads race to register one name while also looking it up. Each thread
    // writes only its own slot of handles, and winners counts the successes atomically.
    constexpr int kThreads = 6;
    constexpr int kRounds = 200;
    std::vector<int> objects(kThreads);
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> winners{0};
        std::vector<void*> handles(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                handles[t] = core->RegisterInterface(L"contended", &objects[t]);
                if (handles[t] != nullptr)
                    ++winners;
                void* found = nullptr;
                core->QueryInterface(L"contended", &found);
            });
        }
        for (auto& t : threads)
            t.join();
        // Exactly one registration may succeed per round. It is unregistered before the next
        // round, so the name is free again.
        ASSERT_EQ(winners.load(), 1) << "round " << round;
        for (void* h : handles) {
            if (h != nullptr) {
                EXPECT_EQ(core->UnregisterInterface(h), 0);
            }
        }
    }
}

TEST_F(RegistryTest, UnloadingTheLibraryDestroysTheCoreAndItsRegistrations)
{
    ASSERT_NE(core->RegisterInterface(L"left.behind", &objectA), nullptr);
    // Unloads the library. A fresh CoreLibrary then has its core services again but not the name
    // registered in the old core.
    lib.Close();
    CoreLibrary again;
    void* found = nullptr;
    EXPECT_EQ(again.core()->QueryInterface(L"left.behind", &found), -1);
    EXPECT_EQ(again.core()->QueryInterface(L"core_eventmagr", &found), 0);
}

}  // namespace
}  // namespace appcore_test
