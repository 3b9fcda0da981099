/*
 * Tests XMLConfPersisImpl, the XML-file store behind IConfPersistent, from several sides. They
 * check how Create forms the file path, and how dotted keys walk down from the root element. They
 * check how texts, numbers, booleans and attributes are read, written and escaped, and which names
 * are refused. They follow child stores, which stand on one element, through removal of that
 * element and through a reload. On saving, they check the atomic file replacement, the copy kept
 * of an unparsable file and the clearing of temporaries from killed saves. Each test works in a
 * fresh TestFolder and reads results back through a new store or the file's own text.
 */
#include "host/XMLConfPersisImpl.h"

#include "TestFolder.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A store of <dir>/<name>.xml with no sub folder, whose root element is root; name defaults to
// "Conf".
boost::shared_ptr<XMLConfPersisImpl> Open(const TestFolder& dir, const char* root, const char* name = "Conf") {
    return XMLConfPersisImpl::Create(dir.path().c_str(), "", name, root);
}

// Entry names only, in the directory iterator's unspecified order, so callers compare counts or a
// one-entry list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// A file created from nothing is written without an XML declaration, one element to a line,
// children indented by four spaces, with a final newline.
TEST(ConfStore, NewFileWithRootPathHasNoDeclaration) {
    TestFolder dir;
    auto store = XMLConfPersisImpl::Create(dir.path().c_str(), "", "UpGradeConfig", "Upgrade");
    EXPECT_EQ(store->GetFilePath(), std::wstring(dir.path().begin(), dir.path().end()) + L"/UpGradeConfig.xml");
    ASSERT_TRUE(store->SetText("Version", "2.0.3.1", false));
    ASSERT_EQ(store->Save(), 0);
    EXPECT_EQ(TestFolder::Read(dir.file("UpGradeConfig.xml")), "<Upgrade>\n    <Version>2.0.3.1</Version>\n</Upgrade>\n");
}

// A trailing slash on the folder does not double, and a sub folder goes between folder and name.
// ".xml" is added unless the name already ends in lower-case ".xml", so "a.XML" becomes
// "a.XML.xml".
TEST(ConfStore, FilePathRules) {
    TestFolder dir;
    EXPECT_EQ(XMLConfPersisImpl::Create((dir.path() + "/").c_str(), "sub", "a.xml", "")->GetFilePath(),
              std::wstring(dir.path().begin(), dir.path().end()) + L"/sub/a.xml");
    EXPECT_EQ(XMLConfPersisImpl::Create(dir.path().c_str(), "", "a.XML", "")->GetFilePath(),
              std::wstring(dir.path().begin(), dir.path().end()) + L"/a.XML.xml");
}

// Keys are dot-separated element names walked from the root element.
TEST(ConfStore, DottedKeys) {
    TestFolder dir;
    auto store = Open(dir, "Upgrade");
    store->SetText("Version", "1", false);
    // The root's own name may lead the key; empty parts are skipped.
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Version", "1"},          {"Upgrade.Version", "1"}, {"Upgrade..Version", "1"},
        {".Version.", "1"},        {"Missing", "def"},       {"Upgrade.Missing", "def"},
        {"a.b.c", "def"},          {"", "def"},              {nullptr, "def"},
    };
    // A null or empty key on a top-level store, and any path with a missing element, give the
    // default.
    for (const Case& c : cases)
        EXPECT_STREQ(store->GetText(c.key, "def"), c.expected) << (c.key ? c.key : "(null)");

    // The root-prefixed key reaches the same element that "Version" reads.
    store->SetText("Upgrade.Version", "2", false);
    EXPECT_STREQ(store->GetText("Version", ""), "2");
    // Readers create nothing.
    store->Save();
    // The earlier read of "a.b.c" left no <a> in the saved file.
    EXPECT_EQ(TestFolder::Read(dir.file("Conf.xml")).find("<a>"), std::string::npos);
    // A top-level store cannot write to an empty key.
    EXPECT_FALSE(store->SetText("", "x", false));
    // ".." has only empty parts, so it is refused like the empty key.
    EXPECT_FALSE(store->SetInt("..", 1));
}

// Traced texts: GetInt takes the leading integer after blanks, so "12abc" gives 12 and " 7" gives
// 7. A text with no number gives 0, not the default 5, and "99999999999" clamps to 2147483647.
// GetBool is true for a nonzero number or a text starting with t or T.
TEST(ConfStore, IntAndBoolRules) {
    TestFolder dir;
    auto store = Open(dir, "setting");
    struct Case {
        const char* text;
        int asInt;
        bool asBool;
    } cases[] = {
        {"1", 1, true},      {"0", 0, false},   {"12abc", 12, true}, {"-3", -3, true},  {"t", 0, true},
        {"True", 0, true},  {"T", 0, true},    {"false", 0, false}, {"abc", 0, false}, {" 7", 7, true},
        {"99999999999", 2147483647, true},
    };
    // The same key "v" is rewritten each round, so every case reads only its own text.
    for (const Case& c : cases) {
        store->SetText("v", c.text, false);
        EXPECT_EQ(store->GetInt("v", 5), c.asInt) << c.text;
        EXPECT_EQ(store->GetBool("v", false), c.asBool) << c.text;
    }
    // An empty text is false; a missing element or text gives the default.
    store->SetText("v", "", false);
    EXPECT_FALSE(store->GetBool("v", true));
    EXPECT_TRUE(store->GetBool("none", true));
    EXPECT_EQ(store->GetInt("none", 5), 5);
    // An element holding only an attribute has no text, so GetInt falls back to the default.
    store->SetAttribute("empty", "a", "1");
    EXPECT_EQ(store->GetInt("empty", 5), 5);

    // Numbers are written in decimal and booleans as "1" and "0", which GetInt and GetBool read
    // back.
    store->SetInt("n", -42);
    store->SetBool("b", true);
    store->SetBool("c", false);
    EXPECT_STREQ(store->GetText("n", ""), "-42");
    EXPECT_STREQ(store->GetText("b", ""), "1");
    EXPECT_STREQ(store->GetText("c", ""), "0");
}

// Texts and attributes with markup characters survive a save and a new load.
TEST(ConfStore, TextsSurviveSaveAndLoad) {
    TestFolder dir;
    {
        auto store = Open(dir, "setting");
        store->SetText("plain", "a < b & \"c\"", false);
        store->SetText("cdata", "<b>bold</b>", true);
        // A text holding "]]>" is still written so that it reads back whole, even as CDATA.
        store->SetText("tricky", "ends ]]> here", true);
        // Raw UTF-8 bytes go through the store unchanged.
        store->SetText("wide", "\xe7\x89\x88\xe6\x9c\xac", false);
        store->SetAttribute("plain", "lang", "zh & en");
        ASSERT_EQ(store->Save(), 0);
    }
    const std::string file = TestFolder::Read(dir.file("Conf.xml"));
    // A CDATA text is written as a CDATA section, not escaped.
    EXPECT_NE(file.find("<![CDATA[<b>bold</b>]]>"), std::string::npos);
    auto store = Open(dir, "setting");
    EXPECT_STREQ(store->GetText("plain", ""), "a < b & \"c\"");
    EXPECT_STREQ(store->GetText("cdata", ""), "<b>bold</b>");
    EXPECT_STREQ(store->GetText("tricky", ""), "ends ]]> here");
    EXPECT_STREQ(store->GetText("wide", ""), "\xe7\x89\x88\xe6\x9c\xac");
    EXPECT_STREQ(store->GetAttribute("plain", "lang", ""), "zh & en");
    EXPECT_STREQ(store->GetAttribute("plain", "missing", "d"), "d");
    // RemoveAttribute is true when it removed one and false when the element is missing.
    EXPECT_TRUE(store->RemoveAttribute("plain", "lang"));
    EXPECT_STREQ(store->GetAttribute("plain", "lang", "gone"), "gone");
    EXPECT_FALSE(store->RemoveAttribute("nothing", "lang"));
}

// SetText replaces only the element's text; its child element and comment stay.
TEST(ConfStore, SetTextKeepsOtherChildren) {
    TestFolder dir;
    TestFolder::Write(dir.file("Conf.xml"), "<?xml version=\"1.0\"?>\n<r><k><!-- note --><x>1</x></k></r>");
    auto store = Open(dir, "r");
    ASSERT_TRUE(store->SetText("k", "v", false));
    store->Save();
    auto again = Open(dir, "r");
    EXPECT_STREQ(again->GetText("k", ""), "v");
    EXPECT_STREQ(again->GetText("k.x", ""), "1");
    const std::string text = TestFolder::Read(dir.file("Conf.xml"));
    // An existing declaration is kept, written back with a blank before "?>".
    EXPECT_NE(text.find("<?xml version=\"1.0\" ?>"), std::string::npos);
    EXPECT_NE(text.find("note"), std::string::npos);
}

// Element and attribute names XML cannot hold are refused: a blank, a leading digit, an empty
// name. Letters, digits, '_' and '-' are taken.
TEST(ConfStore, NamesXmlCannotHoldAreRefused) {
    TestFolder dir;
    auto store = Open(dir, "r");
    EXPECT_FALSE(store->SetText("bad key", "x", false));
    EXPECT_FALSE(store->SetText("1st", "x", false));
    EXPECT_FALSE(store->SetAttribute("k", "", "x"));
    EXPECT_FALSE(store->SetAttribute("k", "a b", "x"));
    EXPECT_TRUE(store->SetText("ok_name-2", "x", false));
    ASSERT_EQ(store->Save(), 0);
    // What was saved parses again.
    EXPECT_STREQ(Open(dir, "r")->GetText("ok_name-2", ""), "x");
}

TEST(ConfStore, ChildStoresOnAList) {
    TestFolder dir;
    auto store = Open(dir, "games");
    // With create true, the element at the path whose "id" is "a" is made when absent, with that
    // attribute set.
    auto a1 = store->GetChildConf("list.game", "id", "a", true);
    ASSERT_TRUE(a1);
    a1->SetText("name", "Alpha", false);
    // A second lookup with the same match finds the element made above rather than making another.
    auto a2 = store->GetChildConf("list.game", "id", "a", true);
    ASSERT_TRUE(a2);
    EXPECT_STREQ(a2->GetText("name", ""), "Alpha");  // the same element
    auto b = store->GetChildConf("list.game", "id", "b", true);
    ASSERT_TRUE(b);
    b->SetText("name", "Beta", false);
    // A plain dotted key through the parent store reads the first "game" element, so "Alpha".
    EXPECT_STREQ(store->GetText("list.game.name", ""), "Alpha");
    // With create false and no element matching, the result is null.
    EXPECT_FALSE(store->GetChildConf("list.game", "id", "c", false));
    // An empty key on a child store addresses its own element.
    EXPECT_STREQ(b->GetAttribute("", "id", ""), "b");
    EXPECT_STREQ(a1->GetAttribute("", "id", ""), "a");
    // Walking the list.
    auto walker = store->GetChildConf("list.game", nullptr, nullptr, false);
    ASSERT_TRUE(walker);
    std::string ids;
    do
        ids += walker->GetAttribute("", "id", "?");
    while (walker->NextSibling());
    EXPECT_EQ(ids, "ab");
    // A top-level store stands on the root and has no sibling to move to.
    EXPECT_FALSE(store->NextSibling());
    // A child store saves through its top-level store, and keeps it alive.
    store.reset();
    // The child store still saves the whole document after the top-level pointer was dropped.
    ASSERT_EQ(b->Save(), 0);
    auto reread = Open(dir, "games");
    EXPECT_STREQ(reread->GetChildConf("list.game", "id", "b", false)->GetText("name", ""), "Beta");
}

// The match only looks at elements of the path's last name. "b" sits on an <other>, so looking it
// up finds nothing.
TEST(ConfStore, ChildMatchNeverTakesASiblingOfAnotherName) {
    TestFolder dir;
    TestFolder::Write(dir.file("Conf.xml"),
                      "<r><list><item id=\"a\"/><other id=\"b\"/><item id=\"c\"/></list></r>");
    auto store = Open(dir, "r");
    EXPECT_FALSE(store->GetChildConf("list.item", "id", "b", false));
    auto c = store->GetChildConf("list.item", "id", "c", false);
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->GetAttribute("", "id", ""), "c");
    // Removing a match that does not exist still returns true, as for an absent path; only "c"
    // goes.
    EXPECT_TRUE(store->RemoveNodes("list.item", "id", "b"));
    EXPECT_TRUE(store->RemoveNodes("list.item", "id", "c"));
    store->Save();
    const std::string text = TestFolder::Read(dir.file("Conf.xml"));
    // Empty elements are saved in the self-closing form with a blank before "/>".
    EXPECT_NE(text.find("<other id=\"b\" />"), std::string::npos);
    EXPECT_NE(text.find("<item id=\"a\" />"), std::string::npos);
    EXPECT_EQ(text.find("\"c\""), std::string::npos);
}

// RemoveNodes removes every element at the path that matches. A null attribute matches every
// element of that name, and true is returned even when nothing matched.
TEST(ConfStore, RemoveNodes) {
    TestFolder dir;
    TestFolder::Write(dir.file("Conf.xml"),
                      "<r><m id=\"1\"/><m id=\"2\"/><m id=\"1\"/><keep/></r>");
    auto store = Open(dir, "r");
    EXPECT_TRUE(store->RemoveNodes("m", "id", "1"));  // every match
    EXPECT_STREQ(store->GetAttribute("m", "id", ""), "2");
    EXPECT_TRUE(store->RemoveNodes("m", nullptr, nullptr));
    EXPECT_STREQ(store->GetAttribute("m", "id", "none"), "none");
    EXPECT_TRUE(store->RemoveNodes("absent", nullptr, nullptr));
    // The top-level store's root stays.
    EXPECT_FALSE(store->RemoveNodes("r", nullptr, nullptr));
    EXPECT_TRUE(store->RemoveNodes("", nullptr, nullptr));  // an empty key matches nothing here
    // After the removals, "keep" and the root still take writes and reads, also by the
    // root-prefixed key.
    EXPECT_TRUE(store->SetText("keep", "still here", false));
    EXPECT_STREQ(store->GetText("r.keep", ""), "still here");
}

TEST(ConfStore, RemovingAChildStoresOwnElementLeavesNoDanglingStore) {
    TestFolder dir;
    auto store = Open(dir, "r");
    auto child = store->GetChildConf("list.item", "id", "x", true);
    // A second store on the same element, and a third standing below it.
    auto twin = store->GetChildConf("list.item", "id", "x", false);
    auto inner = child->GetChildConf("deep.leaf", nullptr, nullptr, true);
    ASSERT_TRUE(child && twin && inner);
    // An empty key on a child store: its own element goes.
    EXPECT_TRUE(child->RemoveNodes("", nullptr, nullptr));
    // Every store that stood on it or below it is left without an element.
    EXPECT_STREQ(child->GetText("", "gone"), "gone");
    // The twin and the store below it are left without an element as well, so they read defaults
    // and refuse writes.
    EXPECT_STREQ(twin->GetText("deep.leaf", "gone"), "gone");
    EXPECT_FALSE(inner->SetText("", "x", false));
    EXPECT_FALSE(twin->NextSibling());
    EXPECT_FALSE(child->GetChildConf("a", nullptr, nullptr, true));
    // Removing again through a detached store is still true.
    EXPECT_TRUE(child->RemoveNodes("", nullptr, nullptr));
    // The element is gone from the document itself, not only from the child store's view.
    EXPECT_STREQ(store->GetAttribute("list.item", "id", "none"), "none");

    // The same through the parent store.
    auto again = store->GetChildConf("list.item", "id", "y", true);
    ASSERT_TRUE(again);
    // Removing an ancestor through the parent store detaches child stores below it in the same
    // way.
    EXPECT_TRUE(store->RemoveNodes("list", nullptr, nullptr));
    EXPECT_FALSE(again->SetText("k", "v", false));
}

// Load rebuilds the document from the file and returns 0. Child stores made before it are
// detached, while the top-level store sees the saved data.
TEST(ConfStore, ReloadDetachesChildStores) {
    TestFolder dir;
    auto store = Open(dir, "r");
    auto child = store->GetChildConf("a", nullptr, nullptr, true);
    child->SetText("b", "1", false);
    store->Save();
    EXPECT_EQ(store->Load(), 0);
    EXPECT_STREQ(child->GetText("b", "detached"), "detached");
    EXPECT_STREQ(store->GetText("a.b", ""), "1");
}

TEST(ConfStore, NoSecondRootElement) {
    TestFolder dir;
    auto store = Open(dir, "Upgrade");
    store->SetAttribute("", "id", "1");  // refused: an empty key on a top-level store
    // A child named like the root, with an id the root lacks, would be a second root element, so
    // it is refused.
    EXPECT_FALSE(store->GetChildConf("Upgrade", "id", "2", true));
    // Looking the root up by its own name without a match attribute finds it.
    EXPECT_TRUE(store->GetChildConf("Upgrade", nullptr, nullptr, false));
}

// A file whose root is not the root path: the walk that creates elements must
// not put the root path's element beside the file's root.
TEST(ConfStore, FileWithAnotherRootGetsNoSecondRoot) {
    struct Case {
        const char* what;
        std::function<bool(IConfPersistent&)> write;
    } cases[] = {
        {"text", [](IConfPersistent& s) { return s.SetText("Version", "2", false); }},
        {"text under the root path", [](IConfPersistent& s) { return s.SetText("Upgrade.Version", "2", false); }},
        {"number", [](IConfPersistent& s) { return s.SetInt("Size", 7); }},
        {"attribute", [](IConfPersistent& s) { return s.SetAttribute("Item", "id", "1"); }},
        {"child store", [](IConfPersistent& s) { return static_cast<bool>(s.GetChildConf("Item", "id", "1", true)); }},
    };
    const std::string original = "<Other><Version>1</Version></Other>";
    // Each case starts from a fresh file whose root is <Other>, while the store's root path is
    // "Upgrade".
    for (const Case& c : cases) {
        TestFolder dir;
        TestFolder::Write(dir.file("Conf.xml"), original);
        auto store = Open(dir, "Upgrade");
        // Every kind of write is refused when the file's root is not the store's root path.
        EXPECT_FALSE(c.write(*store)) << c.what;
        store->Save();
        const std::string saved = TestFolder::Read(dir.file("Conf.xml"));
        // The save writes no "Upgrade" element anywhere, and the old content still reads under its
        // own root.
        EXPECT_EQ(saved.find("Upgrade"), std::string::npos) << c.what << ": " << saved;
        EXPECT_STREQ(XMLConfPersisImpl::Create(dir.path().c_str(), "", "Conf", "Other")->GetText("Version", ""), "1")
            << c.what;
    }
}

// A save killed between writing its temporary file and renaming it leaves the
// temporary behind; the next save removes it, but never one a save in progress
// holds, nor a file of another name.
TEST(ConfStore, StaleTemporariesOfKilledSavesAreRemoved) {
    TestFolder dir;
    const std::string stale = dir.file("Conf.xml.saving-a1B2c3");
    const std::string held = dir.file("Conf.xml.saving-Zz9Yy8");
    // Kept: a temporary of another file, an eight-character suffix, and a name without "saving-".
    const std::string others[] = {dir.file("Other.xml.saving-a1B2c3"), dir.file("Conf.xml.saving-toolong1"),
                                  dir.file("Conf.xml.a1B2c3")};
    TestFolder::Write(stale, std::string(4096, 'x'));
    TestFolder::Write(held, "in progress");
    for (const std::string& other : others)
        TestFolder::Write(other, "not ours");
    // An exclusive lock on a temporary marks a save in progress, and the store leaves a locked
    // temporary alone.
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    auto store = Open(dir, "r");
    store->SetText("k", "v", false);
    ASSERT_EQ(store->Save(), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(held));
    for (const std::string& other : others)
        EXPECT_TRUE(std::filesystem::exists(other)) << other;
    ::close(holder);
    // Released now: the next save takes it too, and leaves only what it wrote.
    ASSERT_EQ(store->Save(), 0);
    EXPECT_FALSE(std::filesystem::exists(held));
    // One Conf.xml plus the three foreign files: 4 entries in all.
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u + std::size(others));
}

TEST(ConfStore, UnparsableFileIsKeptAsideNotEmptied) {
    // depth opening tags followed by depth closing tags, e.g. 20000 gives 380,000 bytes.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<Upgrade>";
        for (int i = 0; i < depth; ++i)
            text += "</Upgrade>";
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"unclosed", "<r><unclosed>user data that must not vanish</r"},
        // Deep enough to overflow the parser's recursion, and to be saved back
        // many times its size with one more indent a level.
        {"nested 20,000 deep", nested(20000)},
        {"an update manifest nested 100,000 deep", nested(100000)},
    };
    for (const Case& c : cases) {
        TestFolder dir;
        const std::string& broken = c.text;
        TestFolder::Write(dir.file("Conf.xml"), broken);
        auto store = Open(dir, "r");
        // A file that fails to parse reads as an empty document, so the default is returned.
        EXPECT_STREQ(store->GetText("unclosed", "default"), "default") << c.what;
        // Nothing on disk changes before a save.
        EXPECT_EQ(TestFolder::Read(dir.file("Conf.xml")), broken) << c.what;
        store->SetText("fresh", "1", false);
        ASSERT_EQ(store->Save(), 0) << c.what;

        // The copy is named "Conf.xml." plus a part of its own, ending in ".bad".
        std::string aside;
        for (const std::string& name : FilesIn(dir.path()))
            if (name.rfind("Conf.xml.", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".bad")
                aside = name;
        ASSERT_FALSE(aside.empty()) << c.what;
        // The copy holds the broken text byte for byte.
        EXPECT_EQ(TestFolder::Read(dir.file(aside)), broken) << c.what;
        const std::string saved = TestFolder::Read(dir.file("Conf.xml"));
        // The new file starts with a declaration naming UTF-8. Its size under 200 bytes shows none
        // of the broken content was written back.
        EXPECT_NE(saved.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"), std::string::npos) << c.what;
        EXPECT_LT(saved.size(), 200u) << c.what;
        EXPECT_STREQ(Open(dir, "r")->GetText("fresh", ""), "1") << c.what;
        // Only the first save after the failed load keeps a copy.
        store->Save();
        // Counts every ".bad" file, of any prefix, in the folder.
        int badFiles = 0;
        for (const std::string& name : FilesIn(dir.path()))
            badFiles += name.size() > 4 && name.substr(name.size() - 4) == ".bad";
        EXPECT_EQ(badFiles, 1) << c.what;
    }
}

// A file of blanks only loads as an empty document, not as a failed parse, so no ".bad" copy is
// made.
TEST(ConfStore, EmptyFileIsAnEmptyDocument) {
    TestFolder dir;
    TestFolder::Write(dir.file("Conf.xml"), "  \n");
    auto store = Open(dir, "r");
    store->SetText("k", "v", false);
    ASSERT_EQ(store->Save(), 0);
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

TEST(ConfStore, SaveReplacesAtomicallyAndKeepsTheMode) {
    TestFolder dir;
    auto store = Open(dir, "r");
    store->SetText("k", "1", false);
    ASSERT_EQ(store->Save(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("Conf.xml").c_str(), &st), 0);
    // A newly made file gets mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(dir.file("Conf.xml").c_str(), 0640);
    store->SetText("k", "2", false);
    ASSERT_EQ(store->Save(), 0);
    ASSERT_EQ(::stat(dir.file("Conf.xml").c_str(), &st), 0);
    // A save keeps the mode the file already had.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the file remains: no temporary is left after a successful save.
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Conf.xml"});
    // A folder that does not exist: the save fails and leaves nothing behind.
    auto lost = XMLConfPersisImpl::Create((dir.path() + "/missing").c_str(), "", "Conf", "r");
    lost->SetText("k", "1", false);
    // A save into a folder that does not exist returns -1.
    EXPECT_EQ(lost->Save(), -1);
}

// A FIFO, a socket, a device or a folder in place of a settings file: the
// store opens at once as an empty document and answers the defaults.
TEST(ConfStore, SpecialFilesReadAsEmptyWithoutWaiting) {
    // One round for each special kind, each in its own folder.
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        const std::filesystem::path file = dir.file("Conf.xml");
        // Socket cases hand back a descriptor that must stay open during the round; other kinds
        // give a negative one.
        const int socket = tvrtest::MakeSpecial(file, c.kind);
        std::string text = "unset";
        // Opening the store and reading a key must finish within ReturnsWithin's limit and give
        // the default.
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { text = Open(dir, "r")->GetText("a", "default"); },
                                           c.kind == tvrtest::SpecialKind::Fifo ? file : std::filesystem::path()));
        EXPECT_EQ(text, "default");
        if (socket >= 0)
            ::close(socket);
    }
}

}  // namespace
