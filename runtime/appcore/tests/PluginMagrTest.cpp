// The plug-in loader and plug-in list of the real core library, with fixture
// plug-ins built as real shared objects (fixtures/FixturePlugin.cpp).

#include <cstring>
#include <cwchar>

#include "CoreLibrary.h"
#include "fixtures/FixtureService.h"

namespace appcore_test {
namespace {

using IAPP_interface::PluginRecord;
using Lines = std::vector<std::string>;

// Fixture libraries: A, B and C start, register "fixture.<tag>" and an event
// handler (levels 4, 2 and 3); "fail" registers then fails its start-up;
// "noentry" has no Dll_Startup.
const std::wstring kFixtureA = TVR_FIXTURE_A;
const std::wstring kFixtureB = TVR_FIXTURE_B;
const std::wstring kFixtureC = TVR_FIXTURE_C;
const std::wstring kFixtureFail = TVR_FIXTURE_FAIL;
const std::wstring kFixtureNoEntry = TVR_FIXTURE_NOENTRY;

// Zeroes the whole record first, so padding and every field past its copied string hold zeros. A
// byte-for-byte comparison of two records then depends only on what was copied, and wcsncpy pads
// the rest of each field with zeros.
PluginRecord MakeRecord(const wchar_t* name, const std::wstring& path)
{
    PluginRecord r;
    std::memset(&r, 0, sizeof r);
    std::wcsncpy(r.reserved, L"1.0", 16);
    std::wcsncpy(r.name, name, 64);
    std::wcsncpy(r.path, path.c_str(), 1024);
    return r;
}

class PluginMagrTest : public ::testing::Test {
protected:
    // Goes through the core's QueryInterface and treats any result but 0 as absent. A null return
    // therefore shows that nothing is registered under the name, as after a plug-in's shut-down
    // has undone its registration.
    appcore_fixture::IFixtureService* Fixture(const wchar_t* name)
    {
        void* found = nullptr;
        return lib.core()->QueryInterface(name, &found) == 0 ? static_cast<appcore_fixture::IFixtureService*>(found)
                                                              : nullptr;
    }

    Journal journal;  // before the library: the plug-ins write it until they are unloaded
    CoreLibrary lib;
    // Initialized from lib, which is declared above and so is already built; declaring these two
    // before lib would read an unconstructed library.
    IAPP_interface::IPluginMagr* loader = lib.loader();
    IAPP_interface::IPluginList* list = lib.list();
};

TEST_F(PluginMagrTest, LoadingAPathTwiceStartsThePlugInOnce)
{
    EXPECT_EQ(loader->LoadPlugin(kFixtureA.c_str()), 0);
    // A second load of a loaded path still returns 0 but does not start the library again, as the
    // start count of 1 and the single journal line show.
    EXPECT_EQ(loader->LoadPlugin(kFixtureA.c_str()), 0);
    auto* a = Fixture(L"fixture.A");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Tag(), "A");
    EXPECT_EQ(a->StartCount(), 1);
    EXPECT_EQ(journal.Lines(), Lines{"start A"});
}

TEST_F(PluginMagrTest, LoadFailures)
{
    // A file that exists but is not a shared object. The next path holds a lone UTF-16 surrogate,
    // which has no valid multibyte encoding as a file name.
    const std::wstring notALibrary = std::wstring(TVR_FIXTURE_DIR) + L"/../CTestTestfile.cmake";
    const std::wstring badEncoding = std::wstring(L"/tmp/\xD800.so");
    for (const wchar_t* path : {static_cast<const wchar_t*>(nullptr), L"", L"/nonexistent/libnothing.so",
                                notALibrary.c_str(), badEncoding.c_str(), kFixtureNoEntry.c_str()})
        EXPECT_EQ(loader->LoadPlugin(path), -1) << (path ? path : L"(null)");
    EXPECT_EQ(journal.Lines(), Lines{}) << "a library without Dll_Startup is not shut down either";
}

TEST_F(PluginMagrTest, AFailedStartUpIsShutDownAndLeavesNoTrace)
{
    // The fail fixture registers its service and then fails its start-up. The loader answers -1
    // and calls its Dll_Shutdown at once, and that shut-down sees no plug-in loaded, itself
    // included.
    EXPECT_EQ(loader->LoadPlugin(kFixtureFail.c_str()), -1);
    EXPECT_EQ(journal.Lines(), (Lines{"start fail", "stop fail sees []"}));
    EXPECT_EQ(Fixture(L"fixture.fail"), nullptr) << "its Dll_Shutdown undid its registration";
    lib.Destroy();
    EXPECT_EQ(journal.Lines().size(), 2u) << "not in the load order";
    // A later attempt starts it anew, as nothing was kept.
    EXPECT_EQ(loader->LoadPlugin(kFixtureFail.c_str()), -1);
    // Two more lines, a start and a stop, so the failed load left nothing that stops the path from
    // being started again.
    EXPECT_EQ(journal.Lines().size(), 4u);
}

TEST_F(PluginMagrTest, ShutDownSendsEventZeroThenUnloadsNewestFirst)
{
    for (const auto& path : {kFixtureA, kFixtureB, kFixtureC})
        ASSERT_EQ(loader->LoadPlugin(path.c_str()), 0);
    lib.Destroy();
    // Event 0 reaches the handlers by ascending level, then the plug-ins stop newest first. Each
    // handler unregistration during this shut-down gives -1, whereas the single unload in a later
    // test gives 0.
    EXPECT_EQ(journal.Lines(), (Lines{
                                   "start A", "start B", "start C",
                                   // handlers by level: B 2, C 3, A 4; all plug-ins still loaded
                                   "event0 B", "event0 C", "event0 A",
                                   // newest first; each sees those loaded before it
                                   "stop C sees [ABC]", "unregister-handler C -1",
                                   "stop B sees [AB]", "unregister-handler B -1",
                                   "stop A sees [A]", "unregister-handler A -1",
                               }));
    EXPECT_EQ(Fixture(L"fixture.A"), nullptr);
}

TEST_F(PluginMagrTest, UnloadingOneKeepsTheOrderOfTheOthers)
{
    for (const auto& path : {kFixtureA, kFixtureB, kFixtureC})
        ASSERT_EQ(loader->LoadPlugin(path.c_str()), 0);
    // Unloading answers 0 for a loaded path, an already unloaded one and one never loaded; only an
    // empty or null path gives -1.
    EXPECT_EQ(loader->UnloadPlugin(kFixtureB.c_str()), 0);
    EXPECT_EQ(loader->UnloadPlugin(kFixtureB.c_str()), 0) << "no longer loaded";
    EXPECT_EQ(loader->UnloadPlugin(L"/never/loaded.so"), 0);
    EXPECT_EQ(loader->UnloadPlugin(L""), -1);
    EXPECT_EQ(loader->UnloadPlugin(nullptr), -1);
    EXPECT_EQ(Fixture(L"fixture.B"), nullptr);

    lib.Destroy();
    Lines stops;
    for (const auto& line : journal.Lines())
        if (line.rfind("stop", 0) == 0)
            stops.push_back(line);
    // B stops at its own unload while still counting itself among ABC. Destroy then stops C and A
    // newest first, so removing B kept the order of the other two.
    EXPECT_EQ(stops, (Lines{"stop B sees [ABC]", "stop C sees [AC]", "stop A sees [A]"}));
}

TEST_F(PluginMagrTest, LoadingAgainAfterAnUnloadStartsTheLibraryAnew)
{
    ASSERT_EQ(loader->LoadPlugin(kFixtureA.c_str()), 0);
    ASSERT_EQ(loader->UnloadPlugin(kFixtureA.c_str()), 0);
    ASSERT_EQ(loader->LoadPlugin(kFixtureA.c_str()), 0);
    auto* a = Fixture(L"fixture.A");
    ASSERT_NE(a, nullptr);
    // A start count of 1 after two loads means the unload dropped the library's image and its
    // static state.
    EXPECT_EQ(a->StartCount(), 1) << "a new image of the library";
    EXPECT_EQ(journal.Lines(), (Lines{"start A", "stop A sees [A]", "unregister-handler A 0", "start A"}));
}

TEST_F(PluginMagrTest, UnloadingTheCoreWithoutShutDownStillStopsThePlugIns)
{
    ASSERT_EQ(loader->LoadPlugin(kFixtureA.c_str()), 0);
    ASSERT_EQ(loader->LoadPlugin(kFixtureC.c_str()), 0);
    // The expected journal has event 0 by level (C 3, A 4) and the stops newest first, but no
    // unregister-handler lines, unlike Destroy.
    lib.Close(/*destroy=*/false);
    // The core's destructor shuts the handlers down, then the plug-ins; by
    // then the event manager is no longer registered.
    EXPECT_EQ(journal.Lines(), (Lines{"start A", "start C", "event0 C", "event0 A", "stop C sees [AC]",
                                      "stop A sees [A]"}));
}

TEST_F(PluginMagrTest, PlugInListResults)
{
    PluginRecord first = MakeRecord(L"svc", L"/first.so");
    PluginRecord second = MakeRecord(L"svc", L"/second.so");
    PluginRecord unnamed = MakeRecord(L"", L"/x.so");
    EXPECT_EQ(list->AddPlugin(&first), 0);
    // A record whose name is already listed gives 1 rather than 0, and the lookup below still
    // returns the first record. An empty name and a null record give -1.
    EXPECT_EQ(list->AddPlugin(&second), 1);
    EXPECT_EQ(list->AddPlugin(&unnamed), -1);
    EXPECT_EQ(list->AddPlugin(nullptr), -1);

    // Filled with junk so the comparison below shows that GetPlugin overwrites the whole record,
    // zeroed tails included.
    PluginRecord out = MakeRecord(L"junk", L"junk");
    EXPECT_EQ(list->GetPlugin(L"svc", &out), 0);
    EXPECT_EQ(std::memcmp(&out, &first, sizeof out), 0) << "the whole first record";
    EXPECT_EQ(list->GetPlugin(L"SVC", &out), -1);
    EXPECT_EQ(list->GetPlugin(nullptr, &out), -1);
    EXPECT_EQ(list->GetPlugin(L"svc", nullptr), -1);

    EXPECT_EQ(list->RemovePlugin(L"svc"), 0);
    EXPECT_EQ(list->RemovePlugin(L"svc"), 0);
    EXPECT_EQ(list->RemovePlugin(nullptr), -1);
    EXPECT_EQ(list->GetPlugin(L"svc", &out), -1);
}

TEST_F(PluginMagrTest, ARecordThatFillsItsFieldsIsStoredTerminated)
{
    PluginRecord full;
    // Each field is filled to its end with no terminator, on a record that was never zeroed. The
    // list is expected to keep at most 16, 64 and 1024 characters and terminate them, so a lookup
    // by the 64-character name finds it.
    std::wmemset(full.reserved, L'r', 17);
    std::wmemset(full.name, L'n', 65);
    std::wmemset(full.path, L'p', 1025);
    ASSERT_EQ(list->AddPlugin(&full), 0);
    const std::wstring name(64, L'n');
    PluginRecord out;
    ASSERT_EQ(list->GetPlugin(name.c_str(), &out), 0);
    EXPECT_EQ(std::wstring(out.name), name);
    EXPECT_EQ(std::wcslen(out.path), 1024u);
    EXPECT_EQ(std::wcslen(out.reserved), 16u);
}

TEST_F(PluginMagrTest, QueryInterfaceFallsBackToThePlugInList)
{
    // Nothing is loaded yet, so the query below has to load and start library A from this path and
    // then find the name A registered.
    PluginRecord a = MakeRecord(L"fixture.A", kFixtureA);
    ASSERT_EQ(list->AddPlugin(&a), 0);
    void* found = nullptr;
    EXPECT_EQ(lib.core()->QueryInterface(L"fixture.A", &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(static_cast<appcore_fixture::IFixtureService*>(found)->Tag(), "A");
    EXPECT_EQ(journal.Lines(), Lines{"start A"});

    // Names whose record leads nowhere give -1 and leave *out alone: a
    // library that does not register the name, one that fails to start, one
    // that does not exist.
    PluginRecord elsewhere = MakeRecord(L"not.in.C", kFixtureC);
    PluginRecord failing = MakeRecord(L"fixture.fail", kFixtureFail);
    PluginRecord missing = MakeRecord(L"missing", L"/nonexistent/libmissing.so");
    // C starts but registers another name and stays loaded. Fail starts and is shut down with A
    // and C still loaded. The missing path never loads.
    for (auto* r : {&elsewhere, &failing, &missing}) {
        ASSERT_EQ(list->AddPlugin(r), 0);
        void* out = &a;
        EXPECT_EQ(lib.core()->QueryInterface(r->name, &out), -1);
        EXPECT_EQ(out, &a);
    }
    EXPECT_EQ(journal.Lines(), (Lines{"start A", "start C", "start fail", "stop fail sees [AC]"}));
    void* out = &a;
    EXPECT_EQ(lib.core()->QueryInterface(L"not.listed", &out), -1);
    EXPECT_EQ(out, &a);
}

}  // namespace
}  // namespace appcore_test
