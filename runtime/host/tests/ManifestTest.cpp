/*
 * Tests for reading a plug-in manifest and for the log configuration the reading fills in. The
 * fixture registers a CLogConfig with a FakeCore, so the log settings a manifest sets can be read
 * back from that config. Reads are expected to give items in document order, each stamped with its
 * appplugin version. A refused read must leave the item list empty and a non-empty lastError.
 * Further tests cover the expected-version check, loading through a loader registered as
 * core_pluginmagr, and FIFOs, sockets, devices or folders that must be refused without blocking.
 */
#include "LogConfig.h"
#include "PluginManifest.h"

#include "FakeCore.h"
#include "FakePluginMagr.h"
#include "TestFolder.h"
#include "SpecialFiles.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

namespace {

// Turns a UTF-8 path into the wide string that ReadPluginManifest takes.
std::wstring W(const std::string& s) { return Util::StringEncoding::fromUtf8(s); }

class Manifest : public ::testing::Test {
protected:
    // If registration fails, ASSERT_TRUE stops the test here, before any read depends on the
    // config being reachable through core.
    void SetUp() override { ASSERT_TRUE(logConfig.Register(&core)); }

    // Reads a manifest made of the text; the result and the items.
    bool Read(const std::string& xml, std::vector<PluginManifestItem>& items, const std::wstring& version = L"") {
        // Each call overwrites the same file, so a second Read in one test sees only the new text.
        TestFolder::Write(dir.file("TvrPlugin.xml"), xml);
        CPluginManifest manifest(&core);
        const bool ok = manifest.ReadPluginManifest(W(dir.file("TvrPlugin.xml")), items, version);
        if (!ok) {
            // The fixture checks this rule on every failed read: a refusal must always come with a
            // reason.
            EXPECT_FALSE(manifest.lastError().empty());
        }
        return ok;
    }

    TestFolder dir;
    FakeCore core;
    CLogConfig logConfig;
};

TEST_F(Manifest, ItemsInOrderWithTheirLogSettings) {
    std::vector<PluginManifestItem> items;
    ASSERT_TRUE(Read(R"(<?xml version="1.0" encoding="UTF-8"?>
<appplugins>
  <appplugin version="1.0.0.1">
    <item type="dll" name="Core_Main"><![CDATA[libTvrMainCore.so]]></item>
    <item type="dll" name="App_A" log="1" logkey="A" loglevel="6">
      libA.so
    </item>
    <item type="dll" name="App_A2" log="1" logkey="A" loglevel="8">libA2.so</item>
    <item type="dll" name="App_B" log="0" logkey="B" loglevel="3">libB.so</item>
    <item type="dll" name="App_C" log="1" logkey="C">libC.so</item>
    <item type="dll" name="App_D" log="1" logkey="D" loglevel="">libD.so</item>
    <item type="dll" name="App_E" log="" logkey="E" loglevel="4">libE.so</item>
    <item type="dll" name="App_F" log="2" loglevel="4">libF.so</item>
    <other name="odd">libOdd.so</other>
  </appplugin>
  <basemodule>
    <item log="1" logkey="Tvr" loglevel="4">TVR</item>
  </basemodule>
</appplugins>)",
                     items));
    // These nine paths are the appplugin's children, the <other> one included. The basemodule item
    // is not among them, and the whitespace around libA.so and the CDATA wrapper do not show in
    // the paths.
    const std::vector<std::wstring> paths = {L"libTvrMainCore.so", L"libA.so", L"libA2.so", L"libB.so", L"libC.so",
                                             L"libD.so", L"libE.so", L"libF.so", L"libOdd.so"};
    ASSERT_EQ(items.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(items[i].path, paths[i]);
        EXPECT_EQ(items[i].version, L"1.0.0.1");
    }
    EXPECT_EQ(items[0].type, L"dll");
    EXPECT_EQ(items[0].name, L"Core_Main");
    // Index 8 is the <other> element; it has no type attribute, so its type is empty.
    EXPECT_EQ(items[8].type, L"");  // a sibling of another name is an item too

    // Keys that were never stored read back as disabled with level 7; B, E and the two TVR
    // spellings rely on that default.
    struct Case {
        const wchar_t* key;
        bool enabled;
        int level;
    } cases[] = {
        {L"A", true, 6},     // the first setting of a key wins
        {L"B", false, 7},    // log 0 stores nothing
        {L"C", true, 7},     // a missing level is 7
        {L"D", true, 7},     // so is an empty one
        {L"E", false, 7},    // an empty log stores nothing
        {L"Tvr", true, 4},   // the host's own entry
        {L"tvr", false, 7},  // keys are case-sensitive
        {L"TVR", false, 7},  // the basemodule text names nothing
    };
    for (const Case& c : cases) {
        const LogConfigEntry e = logConfig.GetLogConfig(c.key);
        // Copies each wchar_t into a char to label a failure; this only reads right for ASCII
        // keys.
        EXPECT_EQ(e.enabled, c.enabled) << std::string(c.key, c.key + wcslen(c.key));
        EXPECT_EQ(e.level, c.level) << std::string(c.key, c.key + wcslen(c.key));
    }
}

TEST_F(Manifest, RefusedManifests) {
    std::string deep;
    // 40,000 unclosed opening tags, with no closing tags anywhere.
    for (int i = 0; i < 40000; ++i)
        deep += "<item>";
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"malformed", "<appplugins><appplugin version=\"1\"><item>libA.so</item></appplugins>"},
        {"not XML", "\x01\x02 binary"},
        {"empty", ""},
        {"no appplugin", "<appplugins><plugins><item>libA.so</item></plugins></appplugins>"},
        {"no item", "<appplugins><appplugin version=\"1\"><entry>libA.so</entry></appplugin></appplugins>"},
        {"empty appplugin", "<appplugins><appplugin version=\"1\"/></appplugins>"},
        // Deep enough to overflow the parser's recursion.
        {"nested 40,000 deep", "<appplugins><appplugin version=\"1\">" + deep},
    };
    for (const Case& c : cases) {
        // The list starts with one element so the test can see that a refused read clears it.
        std::vector<PluginManifestItem> items(1);
        EXPECT_FALSE(Read(c.xml, items)) << c.what;
        EXPECT_TRUE(items.empty()) << c.what;
    }
    // A missing file.
    CPluginManifest manifest(&core);
    std::vector<PluginManifestItem> items;
    EXPECT_FALSE(manifest.ReadPluginManifest(W(dir.file("absent.xml")), items));
    // A folder path is refused just like a missing file.
    EXPECT_FALSE(manifest.ReadPluginManifest(W(dir.path()), items));
}

TEST_F(Manifest, ExpectedVersion) {
    // The root is <r>, not <appplugins>, and the read still succeeds.
    const std::string xml = "<r><appplugin version=\"1.0.0.A\"><item>libA.so</item></appplugin></r>";
    std::vector<PluginManifestItem> items;
    // 1.0.0.A matches 1.0.0.a, so the version comparison ignores case.
    EXPECT_TRUE(Read(xml, items, L"1.0.0.a"));
    EXPECT_FALSE(Read(xml, items, L"1.0.0.2"));
    // With an expected version given, an appplugin that has no version attribute is refused;
    // without one (next line) it loads with an empty version.
    EXPECT_FALSE(Read("<r><appplugin><item>libA.so</item></appplugin></r>", items, L"1.0.0.1"));
    EXPECT_TRUE(Read("<r><appplugin><item>libA.so</item></appplugin></r>", items));
    EXPECT_EQ(items.at(0).version, L"");
}

// bare has no ILogConfig registered, yet the log attributes do not stop the item from loading.
TEST_F(Manifest, WithoutLogConfigurationTheItemsStillLoad) {
    FakeCore bare;
    TestFolder::Write(dir.file("m.xml"),
                      "<r><appplugin><item log=\"1\" logkey=\"K\">libA.so</item></appplugin></r>");
    CPluginManifest manifest(&bare);
    std::vector<PluginManifestItem> items;
    EXPECT_TRUE(manifest.ReadPluginManifest(W(dir.file("m.xml")), items));
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(Manifest, LoadThroughThePluginLoader) {
    CPluginManifest without(&core);
    EXPECT_EQ(without.LoadManifestPlugin(L"/bin/libA.so"), -1);  // no loader registered

    FakePluginMagr loader;
    loader.failing[L"/bin/libBad.so"] = true;
    // The cast selects the IPluginMagr base, so the pointer stored under core_pluginmagr is that
    // interface.
    core.RegisterInterface(L"core_pluginmagr", static_cast<IAPP_interface::IPluginMagr*>(&loader));
    CPluginManifest manifest(&core);
    EXPECT_EQ(manifest.LoadManifestPlugin(L"/bin/libA.so"), 0);
    EXPECT_EQ(manifest.LoadManifestPlugin(L"/bin/libBad.so"), -1);
    // The loader records every attempt, the failing one included, in call order.
    EXPECT_EQ(loader.loaded, (std::vector<std::wstring>{L"/bin/libA.so", L"/bin/libBad.so"}));
}

TEST(LogConfig, FirstSettingWinsAndRegistrationIsKept) {
    FakeCore core;
    CLogConfig config;
    // A key never set reads back disabled with level 7.
    EXPECT_FALSE(config.GetLogConfig(L"X").enabled);
    EXPECT_EQ(config.GetLogConfig(L"X").level, 7);
    config.SetLogConfig(L"X", false, 3);
    // The second setting for X is ignored; the values from the first stay.
    config.SetLogConfig(L"X", true, 8);
    EXPECT_FALSE(config.GetLogConfig(L"X").enabled);
    EXPECT_EQ(config.GetLogConfig(L"X").level, 3);

    ASSERT_TRUE(config.Register(&core));
    // Registering again still reports success.
    ASSERT_TRUE(config.Register(&core));  // registered once only
    void* found = nullptr;
    ASSERT_EQ(core.QueryInterface(L"ILogConfig", &found), 0);
    EXPECT_EQ(static_cast<ILogConfig*>(found), static_cast<ILogConfig*>(&config));
    config.Unregister();
    // Unregister removes the interface from core, so the query fails with -1.
    EXPECT_EQ(core.QueryInterface(L"ILogConfig", &found), -1);
    EXPECT_FALSE(config.IsRegistered());
}

// A FIFO, a socket, a device or a folder in place of the plug-in manifest: it
// is refused at once with a reason, and the host does not hang at its start.
TEST_F(Manifest, SpecialFilesAreRefusedWithoutWaiting) {
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir.file("Special.xml");
        // For the socket case a descriptor comes back and is closed after the check; otherwise the
        // value is negative.
        const int socket = tvrtest::MakeSpecial(file, c.kind);
        CPluginManifest manifest(&core);
        std::vector<PluginManifestItem> items(1);
        bool ok = true;
        // Only the FIFO case passes its path to ReturnsWithin; the other kinds pass an empty path.
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { ok = manifest.ReadPluginManifest(W(file.string()), items); },
                                           c.kind == tvrtest::SpecialKind::Fifo ? file : std::filesystem::path()));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(items.empty());
        EXPECT_FALSE(manifest.lastError().empty());
        if (socket >= 0)
            ::close(socket);
    }
}

}  // namespace
