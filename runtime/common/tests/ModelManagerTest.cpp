// The library's plug-in start-up, the base event processor and the model manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeCore.h"
#include "FakeEventManager.h"
#include "PluginEntry.h"
#include "comm/BaseModel.h"

namespace {

// Model records each call as a string in calls and returns its fixed result. Tests can then check
// which operation an id reached, with which arguments, and whose result the processor passed back.
class Model : public IBaseModel {
public:
    explicit Model(std::string name, int result) : name(std::move(name)), result(result) {}
    int OnOtherEvent(uint32_t hcode, intptr_t p0, intptr_t p1, intptr_t p2, intptr_t p3) override {
        calls.push_back("other:" + std::to_string(hcode) + ":" + std::to_string(p0) + "," + std::to_string(p1) +
                        "," + std::to_string(p2) + "," + std::to_string(p3));
        return result;
    }
    int OnLoginEvent(ePARAM0_LogCode code, intptr_t p1) override {
        calls.push_back("login:" + std::to_string(code) + ":" + std::to_string(p1));
        return result;
    }
    int OnSystemEvent(enSystemEventParam0 code) override {
        calls.push_back("system:" + std::to_string(code));
        return result;
    }
    int OnLogout() override {
        calls.push_back("logout");
        return result;
    }
    int OnPreExit() override {
        calls.push_back("preexit");
        return result;
    }
    int OnExitApp() override {
        calls.push_back("exit");
        return result;
    }
    std::string name;
    int result;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Starts the library as the plug-in loader does and hands out the processor it
// registered; shuts it down again at the end.
class ProcessorTest : public ::testing::Test {
protected:
    // Starting the library looks up "core_eventmagr" in the core and registers exactly one
    // handler, at level 4. The tests keep that handler and call it directly.
    void SetUp() override {
        core.RegisterInterface(L"core_eventmagr", static_cast<IAPP_interface::IEvent*>(&events));
        ASSERT_EQ(Dll_Startup(&core), 0);
        ASSERT_EQ(events.registered.size(), 1u);
        EXPECT_EQ(events.registered[0].first, 4);
        processor = events.registered[0].second;
        manager = ModelManagerFactory::GetModelMgr();
    }
    void TearDown() override {
        // The manager is shared by the process, so both models are removed before they go out of
        // scope. Shutting down must then unregister the very handler that start-up registered.
        manager->RemoveModel(&m1);
        manager->RemoveModel(&m2);
        EXPECT_EQ(Dll_Shutdown(), 0);
        ASSERT_EQ(events.unregistered.size(), 1u);
        EXPECT_EQ(events.unregistered[0], processor);
    }
    // Send goes straight to the handler's OnEvent, bypassing the event manager.
    int Send(uint32_t id, intptr_t p0 = 0, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0) {
        return processor->OnEvent(id, p0, p1, p2, p3);
    }

    FakeCore core;
    FakeEventManager events;
    IAPP_interface::IEventHandler* processor = nullptr;
    ModelManager* manager = nullptr;
    Model m1{"m1", 1}, m2{"m2", 2};
};

TEST_F(ProcessorTest, WithoutModelsEveryEventGivesZero) {
    for (uint32_t id : {0u, 1u, 2u, 100u, 101u, 102u, 103u, 104u, 126u, 901u, 902u, 903u})
        EXPECT_EQ(Send(id, 205, 1), 0) << id;
}

TEST_F(ProcessorTest, EventsReachTheirOperations) {
    manager->AddModel(&m1);
    EXPECT_EQ(Send(100), 1);
    // The ids map as follows: 100 goes to OnExitApp, 101 to OnLoginEvent(p0, p1), 102 to OnLogout,
    // 103 to OnPreExit and 104 to OnSystemEvent(p0). 126 and the unmapped ids 1 and 903 go to
    // OnOtherEvent with the id and all four parameters.
    EXPECT_EQ(Send(101, 205, 77), 1);
    EXPECT_EQ(Send(102, 9), 1);
    EXPECT_EQ(Send(103), 1);
    EXPECT_EQ(Send(104, 500), 1);
    EXPECT_EQ(Send(126, 214, 1, 2, 3), 1);
    EXPECT_EQ(Send(1, 0, 5), 1);
    EXPECT_EQ(Send(903, 448, 1, 0, 0), 1);
    EXPECT_EQ(m1.calls, (Calls{"exit", "login:205:77", "logout", "preexit", "system:500", "other:126:214,1,2,3",
                               "other:1:0,5,0,0", "other:903:448,1,0,0"}));
}

TEST_F(ProcessorTest, ModelsAreCalledOldestFirstAndTheNewestAnswers) {
    manager->AddModel(&m1);
    manager->AddModel(&m2);
    manager->AddModel(&m1);  // already there: still once
    // Both models are called, m1 first. The result is 2, from m2, the model added last, and the
    // repeated Add of m1 does not make it run twice.
    EXPECT_EQ(Send(101, 206, 10), 2);
    EXPECT_EQ(m1.calls, Calls{"login:206:10"});
    EXPECT_EQ(m2.calls, Calls{"login:206:10"});
}

TEST_F(ProcessorTest, RemovedModelReceivesNothing) {
    Model never("never", 5);
    // Removing a model that was never added, removing null and adding null all return 0 and change
    // nothing.
    EXPECT_EQ(manager->RemoveModel(&never), 0);
    EXPECT_EQ(manager->RemoveModel(nullptr), 0);
    EXPECT_EQ(manager->AddModel(nullptr), 0);
    manager->AddModel(&m1);
    manager->AddModel(&m2);
    EXPECT_EQ(manager->RemoveModel(&m2), 0);
    EXPECT_EQ(Send(102), 1);
    EXPECT_TRUE(m2.calls.empty());
    manager->RemoveModel(&m1);
    // Once no model is left, the event gives 0 again.
    EXPECT_EQ(Send(102), 0);
    EXPECT_EQ(m1.calls, Calls{"logout"});
    // Listed again after removal.
    manager->AddModel(&m2);
    EXPECT_EQ(Send(103), 2);
}

// A model that leaves the manager from inside its own call: the others are
// still called, and it is called no more.
TEST_F(ProcessorTest, ModelRemovingItselfDuringAnEvent) {
    class Leaver : public Model {
    public:
        Leaver() : Model("leaver", 7) {}
        int OnLogout() override {
            Model::OnLogout();
            ModelManagerFactory::GetModelMgr()->RemoveModel(this);
            return result;
        }
    } leaver;
    manager->AddModel(&m1);
    manager->AddModel(&leaver);
    manager->AddModel(&m2);
    // The leaver sits between m1 and m2. Its removal during the first event does not stop m2 from
    // being called, and m2's result of 2 is still returned.
    EXPECT_EQ(Send(102), 2);
    EXPECT_EQ(Send(102), 2);
    EXPECT_EQ(leaver.calls, Calls{"logout"});
    EXPECT_EQ(m1.calls, (Calls{"logout", "logout"}));
    EXPECT_EQ(m2.calls, (Calls{"logout", "logout"}));
    // 103 is OnPreExit, so the leaver not seeing it shows that all of its operations were removed,
    // not just OnLogout.
    EXPECT_EQ(Send(103), 2);  // its other operations were unbound as well
    EXPECT_EQ(leaver.calls.size(), 1u);
}

TEST(PluginEntry, NullCoreRegistersNothing) {
    // Start-up with a null core registers nothing and still returns 0.
    EXPECT_EQ(Dll_Startup(nullptr), 0);
    EXPECT_EQ(Dll_Shutdown(), 0);  // nothing to undo
}

TEST(PluginEntry, CoreWithoutEventManagerStartsAndStops) {
    FakeCore core;
    EXPECT_EQ(Dll_Startup(&core), 0);
    EXPECT_EQ(Dll_Shutdown(), 0);
    // The second Dll_Shutdown makes no query, so the first one cleared what start-up had stored.
    EXPECT_EQ(core.queries, 2);  // looked up once at start-up, once at shut-down
    EXPECT_EQ(Dll_Shutdown(), 0);
    EXPECT_EQ(core.queries, 2);
}

TEST(ModelManagerFactory, OneManagerPerProcess) {
    ModelManager* first = ModelManagerFactory::GetModelMgr();
    ASSERT_NE(first, nullptr);
    // Repeated calls give the same pointer.
    EXPECT_EQ(ModelManagerFactory::GetModelMgr(), first);
}

TEST(BaseModelEventDelegate, FiresItsDelegates) {
    BaseModelEventDelegate d;
    // With no delegate bound, each operation returns 0.
    EXPECT_EQ(d.OnLogout(), 0);
    Model m("m", 4);
    d.DelegateLogout += Util::MakeDelegate(static_cast<IBaseModel*>(&m), &IBaseModel::OnLogout);
    d.DelegateSystemEvent += Util::MakeDelegate(static_cast<IBaseModel*>(&m), &IBaseModel::OnSystemEvent);
    // A bound delegate's result is returned: 4, from m. OnExitApp has no delegate and still gives
    // 0.
    EXPECT_EQ(d.OnLogout(), 4);
    EXPECT_EQ(d.OnSystemEvent(E_SYSEVENT_PARAM0_NETLOST), 4);
    EXPECT_EQ(d.OnExitApp(), 0);
    EXPECT_EQ(m.calls, (Calls{"logout", "system:500"}));
}

}  // namespace
