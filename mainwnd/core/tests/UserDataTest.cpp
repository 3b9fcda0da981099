// The user's game data with the real data service on the test's own files:
// loading at login with the 30-day bound on the injected clock, the status
// merge of purchased games, local games added and modified, the write-back at
// logout, and the client registration.
#include "Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace mwtest;

LocalGameRecord Local(const std::string& path, int64_t playtime, int64_t addtime = 1)
{
    LocalGameRecord r;
    std::strncpy(r.exepath, path.c_str(), sizeof r.exepath - 1);
    std::strncpy(r.name, "Name", sizeof r.name - 1);
    r.playtime = playtime;
    r.addtime = addtime;
    return r;
}

TEST(UserDataTest, LoginLoadsLocalGamesAndRecentOnesWithinThirtyDays) {
    Harness h;
    const int64_t now = h.now;
    ASSERT_TRUE(h.data.Open("alice"));
    ASSERT_TRUE(h.data.InsertLocalGame(Local("/exactly30days", now - 2592000, 3)));
    ASSERT_TRUE(h.data.InsertLocalGame(Local("/30days1s", now - 2592001, 1)));
    ASSERT_TRUE(h.data.InsertLocalGame(Local("/future", now + 100, 2)));
    ASSERT_TRUE(h.data.InsertLocalGame(Local("/never", 0, 4)));
    h.data.Close();
    h.signIn();
    EXPECT_EQ(h.library->lists[GAME_LIST_LOCAL],
              (std::vector<std::string>{"/30days1s", "/future", "/exactly30days", "/never"}));
    EXPECT_EQ(h.library->lists[GAME_LIST_RECENT_LOCAL], (std::vector<std::string>{"/future", "/exactly30days"}));
    EXPECT_EQ(h.downloads.log.lines(), (std::vector<std::string>{"Start 0"}));
    EXPECT_TRUE(h.library->log.has("BindDownloadProgress"));
}

// A store the data service leaves alone for the session (here a link in its
// place): the library comes up without local games, and the user is told why
// in the frame's tip instead of finding an empty library.
TEST(UserDataTest, AStoreLeftAloneForTheSessionIsToldToTheUser) {
    Harness h;
    ASSERT_TRUE(h.data.Open("alice"));
    ASSERT_TRUE(h.data.InsertLocalGame(Local("/kept", h.now)));
    const std::string file = h.data.databasePath();
    h.data.Close();
    const std::string target = file + ".elsewhere";
    ASSERT_EQ(std::rename(file.c_str(), target.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    h.signIn();
    EXPECT_TRUE(h.library->lists[GAME_LIST_LOCAL].empty());
    EXPECT_NE(h.frame->tipText.find(L"本地游戏库文件是一个链接"), std::wstring::npos)
        << "the user was not told that the store is a link";
    EXPECT_EQ(::access(target.c_str(), F_OK), 0) << "the link's target was moved";
}

TEST(UserDataTest, StoredStatusesAreMergedWithTheListedGame) {
    struct Case {
        const char* name;
        int32_t stored;  // -1: nothing stored
        const char* torrent;
        bool vPre;
        bool loginAutoDownload;
        bool buyAutoDownload;
        bool newPurchase;
        int32_t expected;
    };
    const Case cases[] = {
        {"unreleased, now released", GAME_STATUS_UNRELEASED, "", false, false, false, false, 1},
        {"unreleased, still not", GAME_STATUS_UNRELEASED, "", true, false, false, false, 0},
        {"queued with a seed", GAME_STATUS_QUEUED, "/seeds/9.torrent", false, false, false, false, 6},
        {"queued without a seed", GAME_STATUS_QUEUED, "", false, false, false, false, 1},
        {"downloading, no downloads at login", GAME_STATUS_DOWNLOADING, "", false, false, false, false, 6},
        {"downloading, downloads at login", GAME_STATUS_DOWNLOADING, "", false, true, false, false, 5},
        {"installing", GAME_STATUS_INSTALLING, "", false, false, false, false, 2},
        {"installed", GAME_STATUS_INSTALLED, "", false, false, false, false, 3},
        {"stored, bought again", GAME_STATUS_NOT_DOWNLOADED, "", false, false, true, true, 1},
        {"new, pre-release", -1, "", true, false, true, true, 0},
        {"new purchase, downloads after buying", -1, "", false, false, true, true, 5},
        {"new purchase, no downloads after buying", -1, "", false, false, false, true, 1},
        {"listed, not a new purchase", -1, "", false, false, true, false, 1},
    };
    for (const Case& c : cases) {
        Harness h;
        h.settings.loginAutoDownload = c.loginAutoDownload;
        h.settings.buyAutoDownload = c.buyAutoDownload;
        ASSERT_TRUE(h.data.Open("alice"));
        if (c.stored >= 0) {
            PurchasedGameHeader header;
            header.status = c.stored;
            std::strcpy(header.torrent, c.torrent);
            h.data.InsertPurchaseGame(9, header);
        }
        h.signIn();
        h.mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, Game(9, c.vPre), c.newPurchase);
        ASSERT_EQ(h.library->purchased.count(9), 1u) << c.name;
        EXPECT_EQ(h.library->purchased[9].status, c.expected) << c.name;
        EXPECT_STREQ(h.library->purchased[9].torrent, c.torrent) << c.name;
        // A header is stored now, with the first status (a merged one is not written here).
        PurchasedGameHeader stored;
        ASSERT_TRUE(h.data.QueryPurchaseGame(9, stored)) << c.name;
        EXPECT_EQ(stored.status, c.stored >= 0 ? c.stored : c.expected) << c.name;
    }
}

TEST(UserDataTest, ListingAGameAgainKeepsItsStatusAndUpdatesTheTile) {
    Harness h;
    h.settings.buyAutoDownload = true;
    h.signIn();
    h.mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, Game(9), true);
    h.settings.loginAutoDownload = true;
    h.mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, Game(9), true);
    // The second listing finds the stored header; the tile exists, so it is updated.
    EXPECT_EQ(h.library->log.count("AddPurchaseGame 2 9 status=5"), 2);
    EXPECT_EQ(h.library->log.count("UpdatePurchaseGame 9 status=5"), 1);
    // Without the data service nothing is added.
    h.core.remove(TvrDataManager::kServiceName);
    h.mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, Game(10), false);
    EXPECT_EQ(h.library->purchased.count(10), 0u);
}

TEST(UserDataTest, ModifyLocalGameKeepsOrMovesTheKeyButNeverOntoAnotherGame) {
    Harness h;
    h.signIn();
    ASSERT_TRUE(h.mainWnd()->AddLocalGame(GAME_LIST_LOCAL, Local("/a", 0)));
    ASSERT_TRUE(h.mainWnd()->AddLocalGame(GAME_LIST_LOCAL, Local("/b", 0)));
    EXPECT_TRUE(h.data.ExistsLocalGame("/a"));

    LocalGameRecord edited = Local("/a", 0);
    std::strcpy(edited.name, "New name");
    std::strcpy(edited.command, "-fast");
    EXPECT_TRUE(h.mainWnd()->ModifyLocalGame("/a", edited));
    EXPECT_TRUE(h.library->log.has("SetLocalName /a New name"));
    EXPECT_TRUE(h.library->log.has("SetLocalParams /a -fast"));

    EXPECT_FALSE(h.mainWnd()->ModifyLocalGame("/a", Local("/b", 0))) << "another game's path";
    EXPECT_TRUE(h.data.ExistsLocalGame("/a"));
    EXPECT_FALSE(h.library->log.has("ReplaceLocalGame"));

    EXPECT_TRUE(h.mainWnd()->ModifyLocalGame("/a", Local("/c", 0)));
    EXPECT_TRUE(h.library->log.has("ReplaceLocalGame /a -> /c"));
    EXPECT_FALSE(h.data.ExistsLocalGame("/a"));
    EXPECT_TRUE(h.data.ExistsLocalGame("/c"));
    std::vector<LocalGameRecord> stored;
    ASSERT_TRUE(h.data.QueryLocalGames("addtime", stored));
    ASSERT_EQ(stored.size(), 2u);

    // The game library refuses while none exists.
    h.plugin->UninitMainWndCore();
    EXPECT_FALSE(h.mainWnd()->ModifyLocalGame("/c", Local("/d", 0)));
}

TEST(UserDataTest, AnAddTheStoreRefusesFails) {
    Harness h;
    h.signIn();
    h.data.Close();  // the store refuses every insert
    EXPECT_FALSE(h.mainWnd()->AddLocalGame(GAME_LIST_LOCAL, Local("/x", 0)));
    h.core.remove(TvrDataManager::kServiceName);
    EXPECT_TRUE(h.mainWnd()->AddLocalGame(GAME_LIST_LOCAL, Local("/y", 0)));
}

TEST(UserDataTest, LogoutThenExitWritesTheListsBackOnce) {
    Harness h;
    h.signIn();
    h.library->log.clear();
    h.event(E_EVENT_HCODE_LOGOUT, 0);
    h.event(E_EVENT_HCODE_PRE_EXIT, 0);
    EXPECT_EQ(h.library->log.lines(),
              (std::vector<std::string>{"ClearLocalList 0", "ClearLocalList 1", "ClearPurchaseList 2",
                                        "ClearPurchaseList 3", "UnbindDownloadProgress", "ReleaseWorkers"}));
    EXPECT_EQ(h.downloads.log.lines(), (std::vector<std::string>{"Start 0", "Stop"}));
    EXPECT_FALSE(h.data.ExistsLocalGame("/any")) << "the store is closed";
}

TEST(UserDataTest, RegistrationStoresUuidAndKeysOnceThePlatformAnswered) {
    Harness h;
    h.signIn();
    // Nothing stored: a key pair is made and its public half sent.
    h.success(E_TVRCMD_PARAMO_CLIENT_UUID, new std::wstring(L"uuid-old"), 0);
    ASSERT_TRUE(h.methods.log.has("RegisterClientWithPublicKey sess-77 sn=set tag=get_client_uuid"));
    EXPECT_NE(h.methods.lastPublicKey.find("PUBLIC KEY"), std::string::npos);
    ClientKeysRecord keys;
    EXPECT_FALSE(h.data.LoadClientKeys(keys)) << "not stored before the platform answers";
    h.success(E_TVRCMD_PARAMO_REGISTER_CLIENT, new std::wstring(L""), 0);
    EXPECT_FALSE(h.data.LoadClientKeys(keys));
    h.success(E_TVRCMD_PARAMO_REGISTER_CLIENT, new std::wstring(L"uuid-1"), 0);
    ASSERT_TRUE(h.data.LoadClientKeys(keys));
    EXPECT_EQ(keys.uuid, "uuid-1");
    EXPECT_EQ(keys.publicKey, h.methods.lastPublicKey);
    EXPECT_NE(keys.privateKey.find("PRIVATE KEY"), std::string::npos);

    // Stored: a uuid only replaces the one in memory; an empty one changes nothing.
    h.methods.log.clear();
    h.success(E_TVRCMD_PARAMO_CLIENT_UUID, new std::wstring(L"uuid-2"), 0);
    EXPECT_EQ(h.mainWnd()->ClientKeys().uuid, "uuid-2");
    h.success(E_TVRCMD_PARAMO_CLIENT_UUID, new std::wstring(L""), 0);
    EXPECT_FALSE(h.methods.log.has("RegisterClientWithPublicKey"));
    ASSERT_TRUE(h.data.LoadClientKeys(keys));
    EXPECT_EQ(keys.uuid, "uuid-1");

    // "need_key" makes a new pair even with a record stored.
    h.success(E_TVRCMD_PARAMO_CLIENT_UUID, new std::wstring(L"need_key"), 0);
    EXPECT_TRUE(h.methods.log.has("RegisterClientWithPublicKey"));
    EXPECT_NE(h.mainWnd()->ClientKeys().privateKey, keys.privateKey);

    // A 442 after the data service went is dropped.
    h.core.remove(TvrDataManager::kServiceName);
    h.success(E_TVRCMD_PARAMO_REGISTER_CLIENT, new std::wstring(L"uuid-3"), 0);
    ASSERT_TRUE(h.data.LoadClientKeys(keys));
    EXPECT_EQ(keys.uuid, "uuid-1");
}

}  // namespace
