// The common library is linked by the host and also loaded by path as a plug-in
// of the manifest: both must be the one instance in the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FakeCore.h"
#include "FakeEventManager.h"
#include "PluginEntry.h"
#include "comm/BaseModel.h"
#include "comm/TextConvert.h"

namespace {

std::string LibraryPath() {
    const char* dir = std::getenv("TVR_BIN_DIR");
    return std::string(dir ? dir : ".") + "/libTvrComm.so";
}

class Model : public IBaseModel {
public:
    int OnOtherEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t) override { return 0; }
    int OnLoginEvent(ePARAM0_LogCode, intptr_t) override { return 0; }
    int OnSystemEvent(enSystemEventParam0) override { return 0; }
    int OnLogout() override { return ++logouts; }
    int OnPreExit() override { return 0; }
    int OnExitApp() override { return 0; }
    int logouts = 0;
};

TEST(PluginInstance, LoadingByPathGivesTheLinkedLibrary) {
    void* handle = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();

    auto startup = reinterpret_cast<PFN_Dll_Startup>(::dlsym(handle, "Dll_Startup"));
    auto shutdown = reinterpret_cast<PFN_Dll_Shutdown>(::dlsym(handle, "Dll_Shutdown"));
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(shutdown, nullptr);
    EXPECT_EQ(startup, &Dll_Startup);
    EXPECT_EQ(shutdown, &Dll_Shutdown);
    EXPECT_EQ(::dlsym(handle, "lo_C2W"), reinterpret_cast<void*>(&lo_C2W));

    Dl_info linked{}, loaded{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&Dll_Startup), &linked), 0);
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(startup), &loaded), 0);
    EXPECT_EQ(linked.dli_fbase, loaded.dli_fbase);

    // Start-up through the loaded entry registers the same processor that serves
    // the linked model manager.
    FakeCore core;
    FakeEventManager events;
    core.RegisterInterface(L"core_eventmagr", static_cast<IAPP_interface::IEvent*>(&events));
    ASSERT_EQ(startup(&core), 0);
    ASSERT_EQ(events.registered.size(), 1u);
    Model model;
    ModelManagerFactory::GetModelMgr()->AddModel(&model);
    EXPECT_EQ(events.registered[0].second->OnEvent(E_EVENT_HCODE_LOGOUT, 0, 0, 0, 0), 1);
    ModelManagerFactory::GetModelMgr()->RemoveModel(&model);
    EXPECT_EQ(Dll_Shutdown(), 0);  // the linked entry undoes the loaded one's start-up
    ASSERT_EQ(events.unregistered.size(), 1u);
    EXPECT_EQ(events.unregistered[0], events.registered[0].second);

    EXPECT_EQ(::dlclose(handle), 0);
    // Still loaded through the link after the plug-in's handle is gone, and the
    // model manager it keeps still serves the linked entry's processor.
    void* still = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still)
        ::dlclose(still);
    ASSERT_EQ(Dll_Startup(&core), 0);
    ASSERT_EQ(events.registered.size(), 2u);
    ModelManagerFactory::GetModelMgr()->AddModel(&model);
    EXPECT_EQ(events.registered[1].second->OnEvent(E_EVENT_HCODE_LOGOUT, 0, 0, 0, 0), 2);
    ModelManagerFactory::GetModelMgr()->RemoveModel(&model);
    EXPECT_EQ(Dll_Shutdown(), 0);
}

}  // namespace
