// The common library in the real runtime: the application core loads it by path
// as a plug-in of the manifest while the program also links it, as the host does;
// queued messages become events through a message callback (the network
// plug-in's bridge) and reach the models of the model manager.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "IAppCore.h"
#include "IEvent.h"
#include "IPluginMagr.h"
#include "comm/BaseModel.h"
#include "comm/MsgQueue.h"

namespace {

std::wstring CommLibraryPath() {
    const char* dir = std::getenv("TVR_BIN_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/libTvrComm.so";
    return std::wstring(path.begin(), path.end());
}

class Model : public IBaseModel {
public:
    int OnOtherEvent(uint32_t hcode, intptr_t, intptr_t, intptr_t, intptr_t) override {
        calls.push_back("other:" + std::to_string(hcode));
        return 0;
    }
    int OnLoginEvent(ePARAM0_LogCode code, intptr_t param1) override {
        calls.push_back("login:" + std::to_string(code) + ":" + std::to_string(param1));
        return 0;
    }
    int OnSystemEvent(enSystemEventParam0 code) override {
        calls.push_back("system:" + std::to_string(code));
        return 0;
    }
    int OnLogout() override {
        calls.push_back("logout");
        return 0;
    }
    int OnPreExit() override {
        calls.push_back("preexit");
        return 0;
    }
    int OnExitApp() override {
        calls.push_back("exit");
        return 0;
    }
    std::vector<std::string> calls;
};

// Passes every dispatched message on as an event with its own level range.
class Bridge : public IAPP_msgqueue::IMsgCallBack {
public:
    explicit Bridge(IAPP_interface::IAppCore* core) : m_core(core) {}
    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override {
        m_core->SendEvent(msg->hcode, reinterpret_cast<intptr_t>(msg->param0), reinterpret_cast<intptr_t>(msg->param1),
                          reinterpret_cast<intptr_t>(msg->param2), reinterpret_cast<intptr_t>(msg->param3),
                          msg->levelRange);
    }

private:
    IAPP_interface::IAppCore* m_core;
};

template <class T>
T* Service(IAPP_interface::IAppCore* core, const wchar_t* name) {
    void* found = nullptr;
    return core->QueryInterface(name, &found) == 0 ? static_cast<T*>(found) : nullptr;
}

TEST(CommInRuntime, QueuedMessagesReachModelsThroughTheCore) {
    void* coreLib = ::dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(coreLib, nullptr) << ::dlerror();
    auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(coreLib, "Instance_CreateIAppCore"));
    auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(coreLib, "Instance_DestroyIAppCore"));
    ASSERT_TRUE(create && destroy);
    IAPP_interface::IAppCore* core = create();
    ASSERT_NE(core, nullptr);

    // What the main-core plug-in does: make the queue and register it.
    auto queue = IAPP_msgqueue::CreateMsgQueue();
    void* queueHandle = core->RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(queue.get()));
    ASSERT_NE(queueHandle, nullptr);

    auto* loader = Service<IAPP_interface::IPluginMagr>(core, L"core_pluginmagr");
    ASSERT_NE(loader, nullptr);
    const std::wstring path = CommLibraryPath();
    ASSERT_EQ(loader->LoadPlugin(path.c_str()), 0);

    Model model;
    ModelManagerFactory::GetModelMgr()->AddModel(&model);
    auto* posted = Service<IAPP_msgqueue::IMsgQueue>(core, L"core_msgqueue");
    ASSERT_EQ(posted, queue.get());
    Bridge bridge(core);
    posted->AddCallBack(&bridge);

    // Posted from another thread, dispatched here.
    std::thread poster([posted] {
        posted->Push(E_EVENT_HCODE_LOGIN, reinterpret_cast<void*>(intptr_t{E_LOGEVENT_PARAM0_LOGIN_FAILED}),
                     reinterpret_cast<void*>(intptr_t{10}), reinterpret_cast<void*>(intptr_t{3}), nullptr, nullptr,
                     nullptr, 4);
        posted->Push(E_EVENT_HCODE_SYSTEM, reinterpret_cast<void*>(intptr_t{E_SYSEVENT_PARAM0_NETLOST}), nullptr,
                     nullptr, nullptr, nullptr, nullptr, 4);
        posted->Push(E_EVENT_HCODE_IM, reinterpret_cast<void*>(intptr_t{E_IMEVENT_PARAM0_LOGIN_SUCCEED}), nullptr,
                     nullptr, nullptr, nullptr, nullptr, 5);
        posted->Push(E_EVENT_HCODE_EXITAPP, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 5);
        posted->Stop();  // nothing is queued after the exit message
        EXPECT_EQ(posted->Push(E_EVENT_HCODE_LOGOUT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4), 0);
    });
    poster.join();
    while (posted->CallMsgQueue(1) > 0) {
    }
    EXPECT_EQ(model.calls, (std::vector<std::string>{"login:206:10", "system:500", "other:126", "exit"}));

    // A service registered now sends the core's event 1 to the processor too.
    model.calls.clear();
    int dummy = 0;
    void* extra = core->RegisterInterface(L"test_extra", &dummy);
    EXPECT_EQ(model.calls, std::vector<std::string>{"other:1"});
    core->UnregisterInterface(extra);

    // Unloading the plug-in unregisters the processor; the linked library stays.
    EXPECT_EQ(loader->UnloadPlugin(path.c_str()), 0);
    model.calls.clear();
    core->SendEvent(E_EVENT_HCODE_LOGOUT, 0, 0, 0, 0, 5);
    EXPECT_TRUE(model.calls.empty());

    ModelManagerFactory::GetModelMgr()->RemoveModel(&model);
    posted->RemoveCallBack(&bridge);
    core->UnregisterInterface(queueHandle);
    destroy();
    queue.reset();
    ::dlclose(coreLib);
}

}  // namespace
