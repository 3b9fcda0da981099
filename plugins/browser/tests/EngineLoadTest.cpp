// The browser plug-in without its engine library beside it (a broken
// installation): the service registers, a window asked for is refused without
// a crash and without any engine in the process, and the service goes with
// the plug-in. The plug-in is loaded from a program folder of its own (links
// to the built libraries); the program links no engine.
#include "FakeCore.h"
#include "IBrowserMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool EngineLoaded() {
    void* engine = ::dlopen("libQt6WebEngineCore.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (engine) ::dlclose(engine);
    return engine != nullptr;
}

TEST(BrowserEngineLoad, WithoutItsEngineLibraryThePluginRefusesWindowsAndStillRegisters) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "program";
    fs::create_directories(folder);
    // The program folder's libraries but the engine's.
    for (const auto& entry : fs::directory_iterator(fs::path(TVR_BROWSER_PLUGIN).parent_path())) {
        const fs::path name = entry.path().filename();
        if (entry.path().extension() == ".so" && name != "libTvrChromeEngine.so")
            fs::create_symlink(entry.path(), folder / name);
    }
    const fs::path plugin = folder / fs::path(TVR_BROWSER_PLUGIN).filename();
    ASSERT_TRUE(fs::exists(plugin));
    ASSERT_FALSE(fs::exists(folder / "libTvrChromeEngine.so"));

    void* library = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto startup = reinterpret_cast<int (*)(IAPP_interface::IAppCore*)>(::dlsym(library, "Dll_Startup"));
    auto shutdown = reinterpret_cast<int (*)()>(::dlsym(library, "Dll_Shutdown"));
    ASSERT_TRUE(startup && shutdown);

    FakeCore core;
    ASSERT_EQ(startup(&core), 0);
    auto* mgr = static_cast<IBrowserMgr*>(core.find(TvrBrowser::kServiceName));
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(EngineLoaded());
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(mgr->CreateBrowserWnd(), nullptr);
        EXPECT_FALSE(EngineLoaded());
    }
    EXPECT_FALSE(mgr->DestroyBrowserWnd(reinterpret_cast<IBrowserWnd*>(mgr)));
    EXPECT_EQ(shutdown(), 0);
    EXPECT_EQ(core.find(TvrBrowser::kServiceName), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
