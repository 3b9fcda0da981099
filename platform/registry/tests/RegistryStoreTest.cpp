/*
 * Google Test cases that drive RegistryStore through its public calls and inspect the files it
 * leaves in its folder. The fixture wipes the registry folder before each test. It gives Slurp and
 * Put for reading and writing a root's file raw, bypassing the store. The tests cover round trips
 * of values with awkward text, hand-written files, key hierarchy and deletion, refused key paths,
 * setting aside unparsable files, stale temporaries, root-name parsing, concurrent writers in
 * several processes and threads, and special files standing in for the data file.
 */
#include "registry/RegistryStore.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Platform::RegistryRoot;
using Platform::RegistryStore;
using Platform::RegistryValue;
using Platform::RegistryValueType;
using Util::StringEncoding;

namespace fs = std::filesystem;

namespace {

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tolvaren";
const std::wstring kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same folder the default-constructed store uses, so tests can inspect and wipe it.
        // remove_all gives each test an empty start.
        folder = fs::path(StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath())) / "registry";
        fs::remove_all(folder);
    }
    // Reads the root's file exactly as stored; an absent file gives "".
    std::string Slurp(RegistryRoot root) {
        std::ifstream in(StringEncoding::toUtf8(store.FilePath(root)));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes raw text as a set-up program would, without the store's lock or checks.
    void Put(RegistryRoot root, const std::string& text) {
        fs::create_directories(folder);
        std::ofstream(StringEncoding::toUtf8(store.FilePath(root))) << text;
    }
    fs::path folder;
    RegistryStore store;  // the default folder, under the test's own XDG_CONFIG_HOME
};

TEST_F(RegistryStoreTest, InstallValuesRoundTripThroughAFreshStore) {
    ASSERT_TRUE(store.WriteString(RegistryRoot::LocalMachine, kUninstall, L"DisplayName", L"\u6258\u74E6\u4F26"));
    ASSERT_TRUE(store.WriteString(RegistryRoot::LocalMachine, kUninstall, L"GameInstallPath", L"/home/u/Games/Tolvaren",
                                  RegistryValueType::ExpandString));
    ASSERT_TRUE(store.WriteDword(RegistryRoot::LocalMachine, kUninstall, L"Runs", 0xDEADBEEF));
    ASSERT_TRUE(store.WriteString(RegistryRoot::CurrentUser, kRun, L"Tolvaren", L"/opt/t/bin/TVR -autorun"));
    // Texts that need every escape of the format.
    const std::wstring odd = L"a\"b\\c\nd\te\r\x01 [x]=sz:\"";
    ASSERT_TRUE(store.WriteString(RegistryRoot::CurrentUser, L"Odd]Key", L"na\"me=", odd));

    // A second store on the explicit folder shows the values live in the files, not in the first
    // object.
    RegistryStore other(StringEncoding::fromUtf8(folder.string()));
    std::wstring text;
    uint32_t dword = 0;
    EXPECT_TRUE(other.ReadString(RegistryRoot::LocalMachine, kUninstall, L"DisplayName", &text));
    EXPECT_EQ(text, L"\u6258\u74E6\u4F26");
    EXPECT_TRUE(other.ReadString(RegistryRoot::LocalMachine, kUninstall, L"GameInstallPath", &text));
    EXPECT_EQ(text, L"/home/u/Games/Tolvaren");
    EXPECT_EQ(other.ReadValue(RegistryRoot::LocalMachine, kUninstall, L"GameInstallPath")->type,
              RegistryValueType::ExpandString);
    EXPECT_TRUE(other.ReadDword(RegistryRoot::LocalMachine, kUninstall, L"Runs", &dword));
    EXPECT_EQ(dword, 0xDEADBEEFu);
    EXPECT_TRUE(other.ReadString(RegistryRoot::CurrentUser, L"Odd]Key", L"na\"me=", &text));
    EXPECT_EQ(text, odd);
    // Roots are separate files.
    EXPECT_FALSE(other.ReadString(RegistryRoot::CurrentUser, kUninstall, L"DisplayName", &text));
    EXPECT_FALSE(other.ReadString(RegistryRoot::LocalMachine, kRun, L"Tolvaren", &text));
    // Types do not mix.
    EXPECT_FALSE(other.ReadDword(RegistryRoot::LocalMachine, kUninstall, L"DisplayName", &dword));
    EXPECT_FALSE(other.ReadString(RegistryRoot::LocalMachine, kUninstall, L"Runs", &text));

    // A dword is stored as eight lowercase hex digits.
    EXPECT_NE(Slurp(RegistryRoot::LocalMachine).find("\"Runs\"=dword:deadbeef"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(StringEncoding::toUtf8(store.FilePath(RegistryRoot::CurrentUser)).c_str(), &st), 0);
    // The saved file gets mode 0600 from SaveAtomically.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, ReadsWhatASetUpProgramWrote) {
    // Exercises both comment styles, a blank line, spaces around brackets with a CRLF ending,
    // spaces around '=', UTF-8 bytes, an empty value name, a \x escape, and a second section for
    // the same key in other case.
    Put(RegistryRoot::LocalMachine,
        "# written by hand\n"
        "; another comment\n"
        "\n"
        "  [SOFTWARE\\Maker\\Game]  \r\n"
        "\"InstallPath\" = sz:\"/home/u/Games/\xE6\xB8\xB8\xE6\x88\x8F\"\n"
        "\"Version\"=dword:0000002A\n"
        "\"\"=sz:\"default\"\n"
        "\"Tab\"=sz:\"a\\x09b\"\n"
        "[Software\\Maker\\Game]\n"
        "\"installpath\"=sz:\"/later\"\n");
    std::wstring text;
    uint32_t dword = 0;
    // Keys and names compare without case; a later line for a name wins.
    EXPECT_TRUE(store.ReadString(RegistryRoot::LocalMachine, L"software\\MAKER\\game", L"INSTALLPATH", &text));
    EXPECT_EQ(text, L"/later");
    // The single leading and trailing backslash are dropped by NormalizeKey.
    EXPECT_TRUE(store.ReadDword(RegistryRoot::LocalMachine, L"\\SOFTWARE\\Maker\\Game\\", L"Version", &dword));
    EXPECT_EQ(dword, 42u);
    EXPECT_TRUE(store.ReadString(RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\Game", L"", &text));
    EXPECT_EQ(text, L"default");
    EXPECT_TRUE(store.ReadString(RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\Game", L"Tab", &text));
    EXPECT_EQ(text, L"a\tb");
    const auto values = store.EnumValues(RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\Game");
    // Four values: the lowercase installpath line replaced InstallPath instead of adding a fifth.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].name, L"InstallPath");  // the first spelling stays
}

TEST_F(RegistryStoreTest, KeysAboveExistAndDeleteTakesSubkeys) {
    ASSERT_TRUE(store.WriteString(RegistryRoot::LocalMachine, L"SOFTWARE\\Tolvaren\\Settings", L"install_dir", L"/x"));
    ASSERT_TRUE(store.CreateKey(RegistryRoot::LocalMachine, L"SOFTWARE\\Tolvaren\\Other"));
    ASSERT_TRUE(store.CreateKey(RegistryRoot::LocalMachine, L"SOFTWARE\\Maker"));
    // SOFTWARE never got a call of its own; it exists as the parent of written keys.
    EXPECT_TRUE(store.KeyExists(RegistryRoot::LocalMachine, L"SOFTWARE"));
    EXPECT_TRUE(store.KeyExists(RegistryRoot::LocalMachine, L"software\\tolvaren"));
    EXPECT_TRUE(store.KeyExists(RegistryRoot::LocalMachine, L""));
    EXPECT_FALSE(store.KeyExists(RegistryRoot::LocalMachine, L"SOFTWARE\\Tolvar"));  // a prefix is not a key
    EXPECT_FALSE(store.KeyExists(RegistryRoot::CurrentUser, L"SOFTWARE"));
    EXPECT_EQ(store.EnumSubkeys(RegistryRoot::LocalMachine, L""), std::vector<std::wstring>{L"SOFTWARE"});
    // Subkeys come in order of first appearance, so Tolvaren comes before Maker.
    EXPECT_EQ(store.EnumSubkeys(RegistryRoot::LocalMachine, L"SOFTWARE"),
              (std::vector<std::wstring>{L"Tolvaren", L"Maker"}));
    EXPECT_EQ(store.EnumSubkeys(RegistryRoot::LocalMachine, L"SOFTWARE\\TOLVAREN"),
              (std::vector<std::wstring>{L"Settings", L"Other"}));

    EXPECT_TRUE(store.DeleteKey(RegistryRoot::LocalMachine, L"SOFTWARE\\Tolvaren"));
    EXPECT_FALSE(store.KeyExists(RegistryRoot::LocalMachine, L"SOFTWARE\\Tolvaren\\Settings"));
    // A second delete of the same key finds nothing, and the root itself cannot be deleted.
    EXPECT_FALSE(store.DeleteKey(RegistryRoot::LocalMachine, L"SOFTWARE\\Tolvaren"));
    EXPECT_FALSE(store.DeleteKey(RegistryRoot::LocalMachine, L""));
    EXPECT_TRUE(store.KeyExists(RegistryRoot::LocalMachine, L"SOFTWARE\\Maker"));

    // The key above a deleted one stays even when it had no line of its own.
    ASSERT_TRUE(store.CreateKey(RegistryRoot::CurrentUser, L"A\\B\\C"));
    EXPECT_TRUE(store.DeleteKey(RegistryRoot::CurrentUser, L"A\\B\\C"));
    EXPECT_TRUE(store.KeyExists(RegistryRoot::CurrentUser, L"A\\B"));
    EXPECT_FALSE(store.KeyExists(RegistryRoot::CurrentUser, L"A\\B\\C"));
}

TEST_F(RegistryStoreTest, DeleteValueReportsWhetherItWasThere) {
    ASSERT_TRUE(store.WriteString(RegistryRoot::CurrentUser, kRun, L"Tolvaren", L"/p -autorun"));
    ASSERT_TRUE(store.WriteString(RegistryRoot::CurrentUser, kRun, L"Other", L"/q"));
    EXPECT_TRUE(store.DeleteValue(RegistryRoot::CurrentUser, kRun, L"TOLVAREN"));
    EXPECT_FALSE(store.DeleteValue(RegistryRoot::CurrentUser, kRun, L"Tolvaren"));
    EXPECT_FALSE(store.DeleteValue(RegistryRoot::CurrentUser, L"No\\Such", L"Tolvaren"));
    std::wstring text;
    EXPECT_TRUE(store.ReadString(RegistryRoot::CurrentUser, kRun, L"Other", &text));
    EXPECT_TRUE(store.KeyExists(RegistryRoot::CurrentUser, kRun));
}

TEST_F(RegistryStoreTest, BadKeyPathsAreRefusedAndChangeNothing) {
    // Each path either leaves an empty name between backslashes after normalizing, or holds a
    // control character (newline, DEL).
    for (const std::wstring key : {L"A\\\\B", L"\\\\A", L"A\\B\\\\", L"A\nB", L"A\x7F"}) {
        EXPECT_FALSE(store.WriteString(RegistryRoot::CurrentUser, key, L"v", L"x")) << StringEncoding::toUtf8(key);
        EXPECT_FALSE(store.KeyExists(RegistryRoot::CurrentUser, key));
    }
    // ValidKey refuses before CreatePath, so not even the folder is made.
    EXPECT_FALSE(fs::exists(StringEncoding::toUtf8(store.FilePath(RegistryRoot::CurrentUser))));
    // Reads create nothing either.
    std::wstring text;
    EXPECT_FALSE(store.ReadString(RegistryRoot::CurrentUser, kRun, L"Tolvaren", &text));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RegistryStoreTest, UnparsableFileIsKeptAsideNeverEmptied) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Each bad text comes before a valid [Keep] section. Parse fails the whole file, so the valid
    // section is unreadable too.
    const Case cases[] = {
        {"value before any key", "\"a\"=sz:\"b\"\n"},
        {"unknown type", "[K]\n\"a\"=binary:00\n"},
        {"unclosed quote", "[K]\n\"a\"=sz:\"b\n"},
        {"bad escape", "[K]\n\"a\"=sz:\"\\q\"\n"},
        {"short dword", "[K]\n\"a\"=dword:2a\n"},
        {"empty key name", "[K\\\\L]\n"},
        {"stray text", "[K]\nhello\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        Put(RegistryRoot::CurrentUser, c.text + "[Keep]\n\"v\"=sz:\"precious\"\n");
        std::wstring text;
        EXPECT_FALSE(store.ReadString(RegistryRoot::CurrentUser, L"Keep", L"v", &text)) << c.what;
        // A read leaves the file alone.
        EXPECT_EQ(Slurp(RegistryRoot::CurrentUser), c.text + "[Keep]\n\"v\"=sz:\"precious\"\n") << c.what;

        // The write succeeds by renaming the bad file aside and starting a new one.
        ASSERT_TRUE(store.WriteString(RegistryRoot::CurrentUser, kRun, L"Tolvaren", L"/p -autorun")) << c.what;
        int aside = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().filename().string().find(".bad-") == std::string::npos)
                continue;
            ++aside;
            std::ifstream in(e.path());
            std::stringstream s;
            s << in.rdbuf();
            EXPECT_EQ(s.str(), c.text + "[Keep]\n\"v\"=sz:\"precious\"\n") << c.what;
        }
        // Exactly one set-aside per case, since the folder is wiped each iteration.
        EXPECT_EQ(aside, 1) << c.what;
        EXPECT_TRUE(store.ReadString(RegistryRoot::CurrentUser, kRun, L"Tolvaren", &text)) << c.what;
    }
}

TEST_F(RegistryStoreTest, SaveLeavesNoTemporaryAndClearsStaleOnes) {
    fs::create_directories(folder);
    // The name carries the temporary prefix RemoveStaleTemporaries looks for.
    const std::string stale = StringEncoding::toUtf8(store.FilePath(RegistryRoot::CurrentUser)) + ".tmp-99999";
    std::ofstream(stale) << "half a save";
    ASSERT_TRUE(store.WriteDword(RegistryRoot::CurrentUser, L"K", L"n", 1));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the lock and data files remain: the stale temporary was removed and the save left none
    // of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.lock", "HKEY_CURRENT_USER.txt"}));
}

TEST_F(RegistryStoreTest, RootNamesAndKeyPaths) {
    EXPECT_EQ(RegistryStore::ParseRoot(L"HKEY_CURRENT_USER"), RegistryRoot::CurrentUser);
    EXPECT_EQ(RegistryStore::ParseRoot(L"HKCU"), RegistryRoot::CurrentUser);
    EXPECT_EQ(RegistryStore::ParseRoot(L"HKEY_LOCAL_MACHINE"), RegistryRoot::LocalMachine);
    EXPECT_EQ(RegistryStore::ParseRoot(L"HKLM"), RegistryRoot::LocalMachine);
    // Root names are case-sensitive.
    EXPECT_EQ(RegistryStore::ParseRoot(L"hkey_current_user"), std::nullopt);
    EXPECT_EQ(RegistryStore::ParseRoot(L"HKEY_USERS"), std::nullopt);
    std::wstring root, sub;
    ASSERT_TRUE(RegistryStore::SplitKeyPath(L"\\HKEY_CURRENT_USER\\Software\\Maker", &root, &sub));
    EXPECT_EQ(root, L"HKEY_CURRENT_USER");
    EXPECT_EQ(sub, L"Software\\Maker");
    ASSERT_TRUE(RegistryStore::SplitKeyPath(L"HKLM", &root, &sub));
    EXPECT_EQ(root, L"HKLM");
    EXPECT_EQ(sub, L"");
    EXPECT_FALSE(RegistryStore::SplitKeyPath(L"", &root, &sub));
    // After one leading backslash is dropped, the root is empty.
    EXPECT_FALSE(RegistryStore::SplitKeyPath(L"\\\\x", &root, &sub));
}

// Writers in several processes and threads at once: every write survives.
TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    // Five writers each write 25 distinct names, so 125 values must survive.
    constexpr int kProcesses = 3, kThreads = 2, kWrites = 25;
    auto writeMany = [](int who) {
        // Each writer has its own store, so only the file lock coordinates them.
        RegistryStore s;
        for (int i = 0; i < kWrites; ++i)
            if (!s.WriteDword(RegistryRoot::CurrentUser, L"Race", L"w" + std::to_wstring(who) + L"-" + std::to_wstring(i),
                              static_cast<uint32_t>(i)))
                return false;
        return true;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Children are forked before any thread starts, so each copies a single-threaded process.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(writeMany(100 + p) ? 0 : 1);
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (!writeMany(t))
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures.load(), 0);
    // A lost update, where a save replaces a file loaded before another writer's save, would show
    // up as fewer values.
    EXPECT_EQ(store.EnumValues(RegistryRoot::CurrentUser, L"Race").size(),
              static_cast<size_t>((kProcesses + kThreads) * kWrites));
}

// A FIFO, a socket, a device or a folder in place of the registry file: a
// read answers at once that there is no value, and the file is not taken.
TEST_F(RegistryStoreTest, SpecialFilesInPlaceOfTheFileNeverHoldAReader) {
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        const fs::path file = StringEncoding::toUtf8(store.FilePath(RegistryRoot::CurrentUser));
        // Puts a special file of this case's kind at the data file path. A non-negative result is
        // a socket descriptor to close afterwards.
        const int socket = tvrtest::MakeSpecial(file, c.kind);
        bool found = true;
        std::wstring text;
        // Runs the read and checks that it returns in time. For the FIFO case the data file path
        // is passed as well.
        EXPECT_TRUE(tvrtest::ReturnsWithin(
            [&] { found = store.ReadString(RegistryRoot::CurrentUser, L"Keep", L"v", &text); },
            c.kind == tvrtest::SpecialKind::Fifo ? file : fs::path()))
            << "the read waited";
        // Load does not report Loaded for these files, so the read answers with no value.
        EXPECT_FALSE(found);
        if (socket >= 0)
            ::close(socket);
    }
}

}  // namespace
