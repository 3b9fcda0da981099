// The game data service on real SQLite files under the test's own
// $XDG_DATA_HOME: every operation, reopening, file modes, a corrupt database,
// a store that cannot be moved aside, a read-only disk, a full disk, hostile
// user names and keys, 64-bit ids, and writes from several threads.
#include "CDataManager.h"
#include "UserStoreFolder.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include "SpecialFiles.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using TvrDataManager::CDataManager;

namespace {

// Whether the program has a mount namespace of its own (made by main while it
// had one thread), where a test may mount a read-only disk.
bool g_privateMounts = false;

LocalGameRecord Local(const std::string& path, int64_t addtime, int64_t playtime, const std::string& name = "Game")
{
    LocalGameRecord r;
    std::strncpy(r.exepath, path.c_str(), sizeof r.exepath - 1);
    std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
    std::strncpy(r.icon, "12345", sizeof r.icon - 1);
    std::strncpy(r.command, "-window", sizeof r.command - 1);
    r.addtime = addtime;
    r.playtime = playtime;
    return r;
}

std::vector<std::string> Paths(const std::vector<LocalGameRecord>& list)
{
    std::vector<std::string> out;
    for (const auto& r : list)
        out.emplace_back(r.exepath);
    return out;
}

// $XDG_DATA_HOME/tolvaren/Users/ (with its trailing separator).
fs::path UsersFolder()
{
    return fs::path(Util::StringEncoding::unicodeToMbcs(Util::FilePathUtil::GetAppDataUsersPath().c_str()));
}

fs::path StoreFile(const std::string& user)
{
    return fs::path(Util::StringEncoding::unicodeToMbcs(TvrDataManager::UserStoreFolder(user).c_str())) /
           CDataManager::kFileName;
}

unsigned Mode(const fs::path& p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class DataManagerTest : public ::testing::Test {
protected:
    // Each test has a user (and so a store) of its own.
    void SetUp() override {
        ASSERT_TRUE(store.Open(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    CDataManager store;
};

TEST_F(DataManagerTest, LocalGamesAreStoredQueriedInBothOrdersUpdatedAndDeleted) {
    ASSERT_TRUE(store.InsertLocalGame(Local("/games/b/run", 200, 50)));
    ASSERT_TRUE(store.InsertLocalGame(Local("/games/a/run", 100, 300)));
    ASSERT_TRUE(store.InsertLocalGame(Local("/games/c/run", 300, 0)));
    EXPECT_FALSE(store.InsertLocalGame(Local("/games/a/run", 400, 0))) << "the key is taken";
    EXPECT_TRUE(store.ExistsLocalGame("/games/a/run"));
    EXPECT_FALSE(store.ExistsLocalGame("/games/x/run"));

    std::vector<LocalGameRecord> list;
    ASSERT_TRUE(store.QueryLocalGames("addtime", list));
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"/games/a/run", "/games/b/run", "/games/c/run"}));
    EXPECT_STREQ(list[0].name, "Game");
    EXPECT_STREQ(list[0].command, "-window");
    EXPECT_EQ(list[0].status, GAME_STATUS_ACTIVE);
    EXPECT_EQ(list[0].playtime, 300);

    list.clear();
    ASSERT_TRUE(store.QueryLocalGames("playtime", list));
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"/games/a/run", "/games/b/run", "/games/c/run"}));

    // The key changes with the update.
    LocalGameRecord moved = Local("/games/b2/run", 200, 60, "Renamed");
    moved.status = GAME_STATUS_REMOVED;
    store.UpdateLocalGame("/games/b/run", moved);
    EXPECT_FALSE(store.ExistsLocalGame("/games/b/run"));
    store.DeleteLocalGame("/games/c/run");
    list.clear();
    ASSERT_TRUE(store.QueryLocalGames("addtime", list));
    ASSERT_EQ(Paths(list), (std::vector<std::string>{"/games/a/run", "/games/b2/run"}));
    EXPECT_STREQ(list[1].name, "Renamed");
    EXPECT_EQ(list[1].status, GAME_STATUS_REMOVED);

    // Moving a record onto another record's key changes neither.
    store.UpdateLocalGame("/games/b2/run", Local("/games/a/run", 1, 1, "Clash"));
    list.clear();
    ASSERT_TRUE(store.QueryLocalGames("addtime", list));
    ASSERT_EQ(Paths(list), (std::vector<std::string>{"/games/a/run", "/games/b2/run"}));
    EXPECT_STREQ(list[0].name, "Game");
}

TEST_F(DataManagerTest, OnlyTheTwoOrderFieldsAreAccepted) {
    ASSERT_TRUE(store.InsertLocalGame(Local("/g/run", 1, 1)));
    for (const char* field : {"name", "addtime DESC", "addtime; DROP TABLE local_games", "", "ADDTIME"}) {
        std::vector<LocalGameRecord> list;
        EXPECT_FALSE(store.QueryLocalGames(field, list)) << field;
        EXPECT_TRUE(list.empty());
    }
    std::vector<LocalGameRecord> list;
    EXPECT_FALSE(store.QueryLocalGames(nullptr, list));
    ASSERT_TRUE(store.QueryLocalGames("addtime", list));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DataManagerTest, KeysAndTextsWithQuotesAndSqlAreDataOnly) {
    const std::vector<std::string> keys = {
        "/games/o'brien/run", "/games/\"quoted\"/run", "x'); DROP TABLE local_games; --",
        "/游戏/运行", "%_*?"};
    for (const auto& key : keys)
        ASSERT_TRUE(store.InsertLocalGame(Local(key, 1, 1, key))) << key;
    for (const auto& key : keys)
        EXPECT_TRUE(store.ExistsLocalGame(key.c_str())) << key;
    EXPECT_FALSE(store.ExistsLocalGame("%"));
    std::vector<LocalGameRecord> list;
    ASSERT_TRUE(store.QueryLocalGames("addtime", list));
    ASSERT_EQ(list.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(list[i].name, keys[i]);
}

TEST_F(DataManagerTest, PurchaseHeadersAreKeptPerWhole64BitId) {
    const int64_t low = 7;
    const int64_t high = (int64_t{1} << 32) + 7;  // same low 32 bits
    PurchasedGameHeader header;
    header.status = GAME_STATUS_DOWNLOADING;
    header.downloadtime = 1700000000;
    std::strcpy(header.torrent, "/seeds/7.torrent");
    std::strcpy(header.savepath, "/downloads/7/");
    std::strcpy(header.installpath, "/games/7");
    EXPECT_FALSE(store.ExistsPurchaseGame(low));
    store.InsertPurchaseGame(low, header);
    EXPECT_TRUE(store.ExistsPurchaseGame(low));
    EXPECT_FALSE(store.ExistsPurchaseGame(high));

    PurchasedGameHeader read;
    read.status = 1;
    ASSERT_TRUE(store.QueryPurchaseGame(low, read));
    EXPECT_EQ(read.status, GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(read.downloadtime, 1700000000);
    EXPECT_STREQ(read.torrent, "/seeds/7.torrent");
    EXPECT_STREQ(read.savepath, "/downloads/7/");
    EXPECT_STREQ(read.installpath, "/games/7");

    PurchasedGameHeader untouched;
    untouched.status = 1;
    EXPECT_FALSE(store.QueryPurchaseGame(high, untouched));
    EXPECT_EQ(untouched.status, 1);

    // The write-back keeps the five header fields, also for an id not stored yet.
    PurchasedGameRecord record;
    record.status = GAME_STATUS_INSTALLED;
    std::strcpy(record.installpath, "/games/high");
    record.info.gameID = high;
    store.UpdatePurchaseGame(high, record);
    ASSERT_TRUE(store.QueryPurchaseGame(high, read));
    EXPECT_EQ(read.status, GAME_STATUS_INSTALLED);
    EXPECT_STREQ(read.installpath, "/games/high");
    EXPECT_STREQ(read.torrent, "");
    ASSERT_TRUE(store.QueryPurchaseGame(low, read));
    EXPECT_EQ(read.status, GAME_STATUS_DOWNLOADING);
}

TEST_F(DataManagerTest, ClientKeysAreReplacedAndLoaded) {
    ClientKeysRecord keys{"stale", "stale", "stale"};
    EXPECT_FALSE(store.LoadClientKeys(keys));
    EXPECT_TRUE(keys.uuid.empty() && keys.publicKey.empty() && keys.privateKey.empty()) << "emptied";
    store.SaveClientKeys({"uuid-1", "PUBLIC-1", "PRIVATE-1"});
    store.SaveClientKeys({"uuid-2", "PUBLIC-2", "PRIVATE-2"});
    ASSERT_TRUE(store.LoadClientKeys(keys));
    EXPECT_EQ(keys.uuid, "uuid-2");
    EXPECT_EQ(keys.publicKey, "PUBLIC-2");
    EXPECT_EQ(keys.privateKey, "PRIVATE-2");
}

TEST(DataManagerStoreTest, EachUserHasOwnStoreThatSurvivesReopening) {
    CDataManager store;
    ASSERT_TRUE(store.Open("alice"));
    ASSERT_TRUE(store.InsertLocalGame(Local("/a/run", 1, 1)));
    store.SaveClientKeys({"u", "pub", "priv"});
    ASSERT_TRUE(store.Open("bob"));  // closes alice's
    EXPECT_FALSE(store.ExistsLocalGame("/a/run"));
    ClientKeysRecord keys;
    EXPECT_FALSE(store.LoadClientKeys(keys));
    store.Close();
    EXPECT_FALSE(store.ExistsLocalGame("/a/run"));
    EXPECT_FALSE(store.InsertLocalGame(Local("/closed", 1, 1))) << "no store is open";

    CDataManager again;
    ASSERT_TRUE(again.Open("alice"));
    EXPECT_TRUE(again.ExistsLocalGame("/a/run"));
    ASSERT_TRUE(again.LoadClientKeys(keys));
    EXPECT_EQ(keys.privateKey, "priv");
}

TEST(DataManagerStoreTest, FolderIsPrivateAndFileOwnerOnly) {
    CDataManager store;
    ASSERT_TRUE(store.Open("carol"));
    const fs::path file = StoreFile("carol");
    EXPECT_EQ(store.databasePath(), file.string());
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(file.parent_path()), 0700u);
    store.Close();
    // Loosened modes are tightened at the next open.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    fs::permissions(file.parent_path(), fs::perms::all);
    ASSERT_TRUE(store.Open("carol"));
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(file.parent_path()), 0700u);
}

TEST(DataManagerStoreTest, UserNamesBecomeOneFolderInsideUsers) {
    for (const std::string name : {"../../escape", "a/b", ".hidden", "o'brien\"; DROP TABLE x; --", "..", "名字"}) {
        CDataManager store;
        ASSERT_TRUE(store.Open(name.c_str())) << name;
        const fs::path file(store.databasePath());
        EXPECT_EQ(file.parent_path().parent_path(), UsersFolder().parent_path()) << name;
        EXPECT_TRUE(fs::exists(file)) << name;
    }
    CDataManager store;
    EXPECT_FALSE(store.Open(""));
    EXPECT_FALSE(store.Open(nullptr));
}

TEST(DataManagerStoreTest, ACorruptDatabaseIsKeptAsideAndANewOneStarted) {
    const fs::path file = StoreFile("dave");
    fs::create_directories(file.parent_path());
    const std::string garbage(8192, '\x5a');
    std::ofstream(file, std::ios::binary) << garbage;

    CDataManager store;
    ASSERT_TRUE(store.Open("dave"));
    EXPECT_TRUE(store.InsertLocalGame(Local("/new/run", 1, 1)));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().extension() == ".bad")
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::file_size(aside[0]), garbage.size()) << "the broken file is kept whole";
    EXPECT_EQ(aside[0].filename().string().rfind(std::string(CDataManager::kFileName) + ".", 0), 0u);

    // A store cut short opens again (kept aside or found empty), without the old records.
    store.Close();
    std::error_code ec;
    fs::resize_file(file, 1000, ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(store.Open("dave"));
    EXPECT_FALSE(store.ExistsLocalGame("/new/run"));
}

// Another process that holds the store with BEGIN EXCLUSIVE until released.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const fs::path& file) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            sqlite3* db = nullptr;
            const bool held = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                              sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
            const char answer = held ? '1' : '0';
            (void)!::write(ready[1], &answer, 1);
            char byte;
            (void)!::read(release[0], &byte, 1);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char answer = '0';
        EXPECT_EQ(::read(ready[0], &answer, 1), 1);
        ::close(ready[0]);
        m_held = answer == '1';
    }
    ~ExclusiveHolder() { Release(); }
    bool held() const { return m_held; }
    void Release() {
        if (m_release >= 0) {
            ::close(m_release);  // the holder reads end-of-file and lets go
            m_release = -1;
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

size_t EntriesAside(const fs::path& folder)
{
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        n += entry.path().extension() == ".bad";
    return n;
}

// Each state of a user's store and what Open does with it: what SQLite says
// is no database (or fails the integrity check), what opens but cannot be used
// (a damaged schema), and what is no file at all, is set aside for a new store;
// a valid store that is busy or reached through a link is left alone for the
// session with its own word to the user, and neither its file nor a link's
// target is ever moved. No state makes Open wait past the busy timeout.
TEST(DataManagerStoreTest, EachStateOfTheStoreHasItsOutcome) {
    enum class Outcome { Opened, KeptAside, LeftAlone };
    enum class State {
        Fine,
        LockedByAnotherProcess,
        Symlink,
        NotADatabase,
        CorruptPages,
        DamagedSchema,
        Fifo,
        Socket,
        DeviceLink,
        Folder
    };
    // What the user is told of a store left alone: the busy and the linked
    // store each their own word.
    const std::wstring busy = L"正被另一个程序使用";
    const std::wstring link = L"是一个链接";
    const struct {
        const char* what;
        State state;
        Outcome outcome;
        std::wstring notice;  // a part of the notice of a store left alone
    } cases[] = {
        {"fine", State::Fine, Outcome::Opened, L""},
        {"locked by another process", State::LockedByAnotherProcess, Outcome::LeftAlone, busy},
        {"a symbolic link to a valid store", State::Symlink, Outcome::LeftAlone, link},
        {"not a database", State::NotADatabase, Outcome::KeptAside, L""},
        {"corrupt pages", State::CorruptPages, Outcome::KeptAside, L""},
        {"a damaged schema (no such column)", State::DamagedSchema, Outcome::KeptAside, L""},
        {"a FIFO", State::Fifo, Outcome::KeptAside, L""},
        {"a socket", State::Socket, Outcome::KeptAside, L""},
        {"a link to /dev/zero", State::DeviceLink, Outcome::LeftAlone, link},
        {"a folder", State::Folder, Outcome::KeptAside, L""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string user = "state" + std::to_string(++n);
        const fs::path file = StoreFile(user);
        const fs::path elsewhere = fs::path(std::getenv("HOME")) / ("elsewhere-" + user + ".db");
        // A valid store with one game, at the store's place or elsewhere.
        auto makeValid = [&](const fs::path& at) {
            {
                CDataManager maker;
                ASSERT_TRUE(maker.Open(user.c_str()));
                ASSERT_TRUE(maker.InsertLocalGame(Local("/kept", 1, 1)));
            }
            if (at != file) {
                fs::rename(file, at);
                for (const char* side : {"-wal", "-shm"})
                    fs::remove(file.string() + side);
            }
        };
        int socket = -1;
        std::unique_ptr<ExclusiveHolder> holder;
        switch (c.state) {
        case State::Fine: makeValid(file); break;
        case State::LockedByAnotherProcess:
            makeValid(file);
            holder = std::make_unique<ExclusiveHolder>(file);
            ASSERT_TRUE(holder->held());
            break;
        case State::Symlink:
            makeValid(elsewhere);
            fs::create_directories(file.parent_path());
            fs::create_symlink(elsewhere, file);
            break;
        case State::NotADatabase:
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << std::string(8192, '\x5a');
            break;
        case State::CorruptPages: {
            {
                CDataManager maker;
                ASSERT_TRUE(maker.Open(user.c_str()));
                for (int i = 0; i < 200; ++i)
                    ASSERT_TRUE(maker.InsertLocalGame(Local("/game/" + std::to_string(i) + std::string(200, 'x'), i, i)));
            }
            // Pages after the header's: the header still says SQLite.
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(4096);
            f << std::string(16384, '\xA5');
            break;
        }
        case State::DamagedSchema: {
            // Passes the integrity check; the client's statements fail on it.
            makeValid(file);
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE local_games DROP COLUMN playtime", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            break;
        }
        case State::Fifo: socket = tvrtest::MakeSpecial(file, tvrtest::SpecialKind::Fifo); break;
        case State::Socket: socket = tvrtest::MakeSpecial(file, tvrtest::SpecialKind::Socket); break;
        case State::DeviceLink: socket = tvrtest::MakeSpecial(file, tvrtest::SpecialKind::DeviceLink); break;
        case State::Folder: socket = tvrtest::MakeSpecial(file, tvrtest::SpecialKind::Folder); break;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);

        CDataManager store;
        bool opened = true;
        ASSERT_TRUE(tvrtest::ReturnsWithin([&] { opened = store.Open(user.c_str()); },
                                           c.state == State::Fifo ? file : fs::path()))
            << "Open waited on the store";
        switch (c.outcome) {
        case Outcome::Opened:
            EXPECT_TRUE(opened);
            EXPECT_TRUE(store.ExistsLocalGame("/kept"));
            EXPECT_EQ(EntriesAside(file.parent_path()), 0u);
            EXPECT_EQ(store.OpenFailureNotice(), L"");
            break;
        case Outcome::KeptAside:
            EXPECT_TRUE(opened) << "a new store is started";
            EXPECT_TRUE(store.InsertLocalGame(Local("/new", 1, 1)));
            EXPECT_EQ(EntriesAside(file.parent_path()), 1u);
            EXPECT_EQ(store.OpenFailureNotice(), L"");
            break;
        case Outcome::LeftAlone: {
            EXPECT_FALSE(opened);
            EXPECT_NE(store.OpenFailureNotice().find(c.notice), std::wstring::npos)
                << "the user is not told: " << Util::StringEncoding::toUtf8(store.OpenFailureNotice());
            EXPECT_EQ(EntriesAside(file.parent_path()), 0u) << "a valid store was set aside";
            struct stat after {};
            ASSERT_EQ(::lstat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the store's entry was replaced";
            EXPECT_FALSE(store.InsertLocalGame(Local("/new", 1, 1))) << "nothing is written this session";
            break;
        }
        }
        if (c.state == State::LockedByAnotherProcess) {
            // Once the other process lets go, the store opens with its games.
            holder->Release();
            ASSERT_TRUE(store.Open(user.c_str()));
            EXPECT_TRUE(store.ExistsLocalGame("/kept"));
            EXPECT_EQ(store.OpenFailureNotice(), L"");
        }
        if (c.state == State::Symlink) {
            EXPECT_TRUE(fs::exists(elsewhere)) << "the link's target was moved";
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(elsewhere.c_str(), &db), SQLITE_OK);
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM local_games", -1, &stmt, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int(stmt, 0), 1) << "the link's target lost its games";
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
        if (socket >= 0)
            ::close(socket);
    }
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs work on a thread of its own on which no file, folder or other entry can
// be made anywhere: a Landlock domain of that thread alone, gone when it ends.
// Nothing can be renamed to a new name there, while deleting is allowed, as in
// a folder on a disk too full for one more name. False (work not run) when
// the kernel has no Landlock.
bool RunWhereNoFileCanBeMade(const std::function<void()>& work)
{
    bool ran = false;
    std::thread confined([&] {
        landlock_ruleset_attr attr{};
        // Handled and granted by no rule.
        attr.handled_access_fs = LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                 LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                                 LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                                 LANDLOCK_ACCESS_FS_MAKE_SYM;
        const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
        if (ruleset < 0)
            return;
        const bool confinedNow = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                                 ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
        ::close(ruleset);
        if (!confinedNow)
            return;
        work();
        ran = true;
    });
    confined.join();
    return ran;
}

// A store that the client cannot use and cannot move aside either is not
// deleted to make room for a new one: it stays as it is, byte for byte, the
// user is told that the game store was not opened, and nothing is written
// this session. Once it can be moved, the next open sets it aside as usual.
TEST(DataManagerStoreTest, AnUnusableStoreThatCannotBeMovedAsideIsLeftAsItIs) {
    const struct {
        const char* what;
        bool fifo;
    } cases[] = {{"not a database", false}, {"a FIFO", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string user = "unmovable" + std::to_string(++n);
        const fs::path file = StoreFile(user);
        const std::string garbage = std::string(8192, '\x5a') + "the user's bytes";
        if (c.fifo) {
            tvrtest::MakeSpecial(file, tvrtest::SpecialKind::Fifo);
        } else {
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << garbage;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);

        CDataManager store;
        bool opened = true;
        std::wstring notice;
        bool wrote = true;
        if (!RunWhereNoFileCanBeMade([&] {
                opened = store.Open(user.c_str());
                notice = store.OpenFailureNotice();
                wrote = store.InsertLocalGame(Local("/new", 1, 1));
            }))
            GTEST_SKIP() << "no Landlock in this kernel";
        EXPECT_FALSE(opened);
        EXPECT_NE(notice.find(L"无法打开"), std::wstring::npos)
            << "the user is not told: " << Util::StringEncoding::toUtf8(notice);
        EXPECT_FALSE(wrote) << "nothing is written this session";
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0) << "the store was deleted";
        EXPECT_EQ(after.st_ino, before.st_ino) << "the store's entry was replaced";
        if (c.fifo)
            EXPECT_TRUE(S_ISFIFO(after.st_mode));
        else
            EXPECT_EQ(ReadBytes(file), garbage) << "the store was changed";
        EXPECT_EQ(EntriesAside(file.parent_path()), 0u);

        ASSERT_TRUE(store.Open(user.c_str())) << "a folder that allows it";
        EXPECT_EQ(EntriesAside(file.parent_path()), 1u);
        EXPECT_EQ(store.OpenFailureNotice(), L"");
    }
}

// While it lives, a folder (the client's whole data folder) is a read-only
// disk: the folder bound onto itself read-only, in the program's own mount
// namespace.
class ReadOnlyDisk {
public:
    explicit ReadOnlyDisk(const fs::path& folder) : m_folder(folder.string()) {
        m_mounted = ::mount(m_folder.c_str(), m_folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m_mounted && ::mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            const int failed = errno;
            ::umount2(m_folder.c_str(), MNT_DETACH);
            errno = failed;
            m_mounted = false;
        }
    }
    ~ReadOnlyDisk() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ReadOnlyDisk(const ReadOnlyDisk&) = delete;
    ReadOnlyDisk& operator=(const ReadOnlyDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// On a read-only disk the user's folder cannot be made private (nor made at
// all for a first login): the store, valid or missing, is left as it is and
// the user is told it was not opened. Once the disk is writable again the
// store opens with its games.
TEST(DataManagerStoreTest, OnAReadOnlyDiskTheStoreIsLeftAsItIsAndTheUserIsTold) {
    if (!g_privateMounts)
        GTEST_SKIP() << "no private mount namespace here";
    {
        CDataManager maker;
        ASSERT_TRUE(maker.Open("ruth"));
        ASSERT_TRUE(maker.InsertLocalGame(Local("/kept", 1, 1)));
    }
    const fs::path file = StoreFile("ruth");
    const std::string bytes = ReadBytes(file);
    ASSERT_FALSE(bytes.empty());

    {
        ReadOnlyDisk disk(UsersFolder().parent_path().parent_path());
        ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
        for (const char* user : {"ruth", "first-login"}) {
            SCOPED_TRACE(user);
            CDataManager store;
            EXPECT_FALSE(store.Open(user));
            EXPECT_NE(store.OpenFailureNotice().find(L"无法打开"), std::wstring::npos)
                << "the user is not told: " << Util::StringEncoding::toUtf8(store.OpenFailureNotice());
            EXPECT_FALSE(store.InsertLocalGame(Local("/new", 1, 1)));
        }
        EXPECT_EQ(ReadBytes(file), bytes) << "the store was changed";
    }

    CDataManager store;
    ASSERT_TRUE(store.Open("ruth"));
    EXPECT_TRUE(store.ExistsLocalGame("/kept"));
    EXPECT_EQ(store.OpenFailureNotice(), L"");
}

// While it lives, a folder is a small disk of its own (a tmpfs mounted on it
// in the program's own mount namespace) that the test fills up.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const std::string& options) : m_folder(folder.string()) {
        fs::create_directories(folder);
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// Fills the folder's disk: one file until no byte is left, or empty files
// until no file can be made. True when the disk said it is full.
bool FillUp(const fs::path& folder, bool names)
{
    if (names) {
        for (int i = 0; i < 100000; ++i) {
            const fs::path filler = folder / ("filler-" + std::to_string(i));
            const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }
    const int fd = ::open((folder / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    ssize_t n = 0;
    while ((n = ::write(fd, block.data(), block.size())) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// A damaged store on a full disk: it is moved aside (a rename needs no room)
// and kept byte for byte, but the new store cannot be made. No store is open
// this session, and the user is told so, as on every other failed open. Once
// there is room again, the next open starts the new store.
TEST(DataManagerStoreTest, ADamagedStoreOnAFullDiskIsKeptAsideAndTheUserIsTold) {
    if (!g_privateMounts)
        GTEST_SKIP() << "no private mount namespace here";
    const struct {
        const char* what;
        const char* options;
        bool names;  // full of names (inodes), not of bytes
    } cases[] = {
        {"no space left", "size=256k,mode=0700", false},
        {"no file can be made", "nr_inodes=16,mode=0700", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string user = "full-disk" + std::to_string(++n);
        const fs::path file = StoreFile(user);
        const fs::path folder = file.parent_path();
        SmallDisk disk(folder, c.options);
        ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
        const std::string garbage = std::string(8192, '\x5a') + "the user's bytes";
        std::ofstream(file, std::ios::binary) << garbage;
        ASSERT_EQ(ReadBytes(file), garbage);
        ASSERT_TRUE(FillUp(folder, c.names));

        CDataManager store;
        EXPECT_FALSE(store.Open(user.c_str()));
        EXPECT_NE(store.OpenFailureNotice().find(L"无法打开"), std::wstring::npos)
            << "the user is not told: " << Util::StringEncoding::toUtf8(store.OpenFailureNotice());
        EXPECT_FALSE(store.InsertLocalGame(Local("/new", 1, 1))) << "nothing is written this session";
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".bad")
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << "the damaged store was not moved aside";
        EXPECT_EQ(ReadBytes(aside.front()), garbage) << "the damaged store was not kept";

        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind("filler", 0) == 0)
                fs::remove(entry.path());
        ASSERT_TRUE(store.Open(user.c_str())) << "room again";
        EXPECT_EQ(store.OpenFailureNotice(), L"");
        EXPECT_TRUE(store.InsertLocalGame(Local("/new", 1, 1)));
        EXPECT_EQ(EntriesAside(folder), 1u);
        EXPECT_EQ(ReadBytes(aside.front()), garbage);
        store.Close();
    }
}

TEST(DataManagerStoreTest, AStoreOfANewerSchemaIsRefusedAndLeftAsItIs) {
    {
        CDataManager store;
        ASSERT_TRUE(store.Open("frank"));
        ASSERT_TRUE(store.InsertLocalGame(Local("/kept", 1, 1)));
    }
    const fs::path file = StoreFile("frank");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    CDataManager store;
    EXPECT_FALSE(store.Open("frank"));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        files += entry.path().extension() == ".bad" ? 100 : 1;
    EXPECT_LT(files, 100u) << "not moved aside";
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM local_games", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1) << "the newer client's data is untouched";
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(DataManagerStoreTest, WritesFromSeveralThreadsAreSerialised) {
    CDataManager store;
    ASSERT_TRUE(store.Open("erin"));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 100; ++i) {
                PurchasedGameRecord record;
                record.status = GAME_STATUS_DOWNLOADING;
                store.UpdatePurchaseGame(int64_t{t} * 1000 + i, record);
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        std::vector<LocalGameRecord> list;
        store.QueryLocalGames("addtime", list);
        store.ExistsPurchaseGame(int64_t{i});
    }
    for (auto& w : writers)
        w.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(store.ExistsPurchaseGame(int64_t{t} * 1000 + 99));
}

}  // namespace

int main(int argc, char** argv)
{
    // Only a process of one thread can have a mount namespace of its own.
    g_privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
