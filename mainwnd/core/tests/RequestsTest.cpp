// The session's requests on stand-ins: paging to the end, paging after a
// refusal, in-flight marks, recommendations and their price texts, the 32-bit
// id lists, the play-time report, the version-check address, and what the log
// never holds.
#include "Harness.h"
#include "UserSettings.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace mwtest;

// Counts the bought-page requests, under the method name exactly as the request log spells it.
int Pages(Harness& h) { return h.methods.log.count("GetMyBougthGames"); }

// The cases fit this rule with a page size of 50: after page p, another page is asked while p × 50
// ≤ total. For 100, page 2 gives 100 ≤ 100, so page 3 is asked; for 49, page 1 gives 50 > 49, so
// it stops.
TEST(RequestsTest, PurchasedPagesAreAskedOneAtATimeUntilTheEnd) {
    struct Case {
        int64_t total;
        int pagesAsked;  // including page 1 at login
    };
    for (const Case c : {Case{100, 3}, Case{101, 3}, Case{49, 1}, Case{50, 2}, Case{0, 1}}) {
        Harness h;
        h.signIn();
        ASSERT_EQ(Pages(h), 1);
        // The wheel turns while page 1 is unanswered: nothing more is sent.
        for (int i = 0; i < 5; ++i)
            h.mainWnd()->OnGetMyPurchaseGames();
        ASSERT_EQ(Pages(h), 1);
        // Only pages that were actually asked get a reply; the loop stops at the first page that
        // was not.
        for (int page = 1; page <= 5; ++page) {
            if (Pages(h) < page)
                break;
            h.pageReply(E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE, E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, c.total, page, {});
            h.mainWnd()->OnGetMyPurchaseGames();
            // The second call checks that a page already in flight is not asked twice.
            h.mainWnd()->OnGetMyPurchaseGames();
        }
        // A total of 0 does not end paging: each of the five replies asks one more page, six
        // requests in all.
        EXPECT_EQ(Pages(h), c.total == 0 ? 6 : c.pagesAsked) << c.total;
        if (c.total == 100)
            EXPECT_TRUE(h.methods.log.has("GetMyBougthGames 10001 page=3 size=50"));
    }
}

TEST(RequestsTest, ARefusedOrFailedRequestLetsPagingGoOn) {
    Harness h;
    // Any non-zero result from the request core counts as a refusal.
    h.methods.result = 17;  // the request core refuses (a duplicate)
    h.signIn();
    ASSERT_EQ(Pages(h), 1);
    ASSERT_EQ(h.methods.log.count("GetRecentlyPlayGames"), 1);
    h.methods.result = 0;
    h.mainWnd()->OnGetMyPurchaseGames();
    h.mainWnd()->OnGetRecentlyPlayGames();
    EXPECT_EQ(Pages(h), 2) << "the refusal cleared the in-flight mark";
    EXPECT_EQ(h.methods.log.count("GetRecentlyPlayGames"), 2);
    // An error reply clears it too; other errors do not.
    h.event(E_EVENT_HCODE_TVR_CMD_ERROR, E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES);
    h.event(E_EVENT_HCODE_TVR_CMD_ERROR, E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES);
    h.mainWnd()->OnGetMyPurchaseGames();
    h.mainWnd()->OnGetRecentlyPlayGames();
    EXPECT_EQ(Pages(h), 2);
    EXPECT_EQ(h.methods.log.count("GetRecentlyPlayGames"), 3);
    // Still page 1: neither a refusal nor an error moves the page forward.
    EXPECT_TRUE(h.methods.log.has("GetRecentlyPlayGames 10001 page=1 size=50 days=30"));
    // No request before a user is known, nor after logout; a new login starts at page 1.
    h.event(E_EVENT_HCODE_LOGOUT, 0);
    h.mainWnd()->OnGetMyPurchaseGames();
    EXPECT_EQ(Pages(h), 2);
    h.methods.log.clear();
    h.signIn();
    EXPECT_TRUE(h.methods.log.has("GetMyBougthGames 10001 page=1 size=50"));
}

// A price of exactly "-1.00" is shown as unpriced for both prices, whatever the base is; "-1" is
// not that value and is shown as it is.
TEST(RequestsTest, PriceTexts) {
    struct Case {
        const wchar_t* price;
        const wchar_t* base;
        std::wstring text;
    };
    const Case cases[] = {
        {L"48.00", L"68.00", L"原价 ￥ 68.00 仅售 ￥ 48.00"},
        {L"-1.00", L"68.00", L"原价 未定价 仅售 未定价"},
        {L"-1.00", L"", L"原价 未定价 仅售 未定价"},
        {L"0.00", L"0.00", L"原价 ￥ 0.00 仅售 ￥ 0.00"},
        {L"-1", L"5.00", L"原价 ￥ 5.00 仅售 ￥ -1"},
    };
    for (const Case& c : cases) {
        RecommendGameRecord game{};
        std::wcscpy(game.gamePrice, c.price);
        std::wcscpy(game.gameBasePrice, c.base);
        EXPECT_EQ(CMainWndCore::FormatPriceText(game), c.text) << Narrow(c.price);
    }
    RecommendGameRecord longest{};
    std::wmemset(longest.gamePrice, L'9', 64);
    std::wmemset(longest.gameBasePrice, L'8', 64);
    // Both fields are filled to all 64 characters: the expected length is the fixed pieces around
    // them (3 and 2 characters before the base price, 4 and 2 before the price) plus 64 for each
    // price.
    EXPECT_EQ(CMainWndCore::FormatPriceText(longest).size(), 3u + 2 + 64 + 4 + 2 + 64);
}

// The first recommendation list is kept until logout; later lists only redraw it, and after a new
// login a new list is taken.
TEST(RequestsTest, TheFirstRecommendationsAreHeldUntilLogout) {
    Harness h;
    h.signIn();
    std::vector<RecommendGameRecord> first(3), later(10);
    for (int i = 0; i < 3; ++i) {
        first[i].gameID = 100 + i;
        std::swprintf(first[i].gameName, 256, L"R%d", i);
        std::wcscpy(first[i].gamePrice, L"1.00");
    }
    for (int i = 0; i < 10; ++i)
        later[i].gameID = 200 + i;
    h.success(E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES, first.data(), 3);
    h.frameLog.clear();
    h.success(E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES, later.data(), 10);
    // The later list of ten redraws the three held ones and adds nothing.
    EXPECT_EQ(h.frameLog.lines(),
              (std::vector<std::string>{"SetRecommendGame 0 R0", "SetRecommendGame 1 R1", "SetRecommendGame 2 R2"}));
    EXPECT_EQ(h.mainWnd()->GetRecommendGameId(0), 100);
    EXPECT_EQ(h.mainWnd()->GetRecommendGameId(2), 102);
    // An index beyond the held list, or a negative one, gives 0.
    EXPECT_EQ(h.mainWnd()->GetRecommendGameId(3), 0);
    EXPECT_EQ(h.mainWnd()->GetRecommendGameId(-1), 0);
    h.success(E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES, nullptr, 0);
    h.event(E_EVENT_HCODE_LOGOUT, 0);
    EXPECT_TRUE(h.frameLog.has("ClearRecommendGames"));
    EXPECT_EQ(h.mainWnd()->GetRecommendGameId(0), 0);
    h.signIn();
    h.success(E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES, later.data(), 10);
    EXPECT_EQ(h.mainWnd()->GetRecommendGameId(9), 209);
}

// Ids outside the 32-bit range are dropped from requests; if no id is left, no request is sent at
// all.
TEST(RequestsTest, GameIdsAreNeverCutTo32Bits) {
    Harness h;
    h.signIn();
    const int64_t big = (int64_t{1} << 31) + 5;  // does not fit the request's 32-bit list
    h.mainWnd()->OnGetNewPurchaseGames({7, big, -3, int64_t{1} << 40});
    // 2^31 + 5 and 2^40 are dropped and -3 is kept, so the check is on the range, not the sign.
    EXPECT_TRUE(h.methods.log.has("GetNewBougthGames 10001 ids=7,-3 data1=0 tag=Get_new_bought_games_list_taskid"));
    h.methods.log.clear();
    h.mainWnd()->OnGetNewPurchaseGames({big});
    h.mainWnd()->OnGetNewPurchaseGames({});
    h.mainWnd()->OnCheckLauncherGameByGameId(big);
    // A check for id 0 sends nothing.
    h.mainWnd()->OnCheckLauncherGameByGameId(0);
    EXPECT_TRUE(h.methods.log.lines().empty()) << ::testing::PrintToString(h.methods.log.lines());

    // The check carries the whole id; "not bought" shows that id.
    h.mainWnd()->OnCheckLauncherGameByGameId(2147483647);
    EXPECT_TRUE(h.methods.log.has("GetNewBougthGames 10001 ids=2147483647 data1=2147483647"));
    const RequestUserData check = Tag("Get_check_bought_games_list_taskid", 2147483647);
    // A null payload with a count of 0 on the check tag is the "not bought" case.
    h.success(E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, nullptr, 0, &check);
    EXPECT_TRUE(h.frameLog.has("ShowNoBoughtMsg 2147483647"));
}

// The reply tag picks the handler: the new-purchase tag adds each game once, with auto-download
// set; any other tag, or none, adds nothing.
TEST(RequestsTest, PurchaseRepliesAreChosenByTag) {
    Harness h(true);
    h.settings.buyAutoDownload = true;
    h.signIn();
    const GameInfoRecord games[] = {Game(5), Game(6)};
    const RequestUserData fresh = Tag("Get_new_bought_games_list_taskid");
    h.success(E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, games, 2, &fresh);
    EXPECT_TRUE(h.library->log.has("AddPurchaseGame 2 5 status=5")) << "bought now, downloads start by themselves";
    const RequestUserData other = Tag("something");
    h.success(E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, games, 2, &other);
    h.success(E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, games, 2, nullptr);
    EXPECT_EQ(h.library->log.count("AddPurchaseGame"), 2);

    // An owned game named on the command line: the recent list, then the launch.
    Harness l(false);
    l.settings.setting.autoLogin = true;
    l.mainWnd()->CreateMainWnd(L"-PG 6");
    l.signIn();
    // The check for game 6 named on the command line: the bought list holds it, so it is added to
    // the recent list and launched.
    const RequestUserData check = Tag("Get_check_bought_games_list_taskid", 6);
    l.success(E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, games, 2, &check);
    EXPECT_TRUE(l.library->log.has("AddPurchaseGame 3 6"));
    EXPECT_TRUE(l.library->log.has("LaunchPurchaseGame 3 6"));
}

// Only the report sent between sign-in and logout is sent.
TEST(RequestsTest, PlayTimeIsReportedOnlyWhileAUserIsKnown) {
    Harness h;
    h.mainWnd()->ReportPlayTime(5, 60, 600);
    h.signIn();
    h.mainWnd()->ReportPlayTime(5, 60, 600);
    h.event(E_EVENT_HCODE_LOGOUT, 0);
    h.mainWnd()->ReportPlayTime(5, 60, 600);
    EXPECT_EQ(h.methods.log.count("ReportMyGamePlayTime"), 1);
    EXPECT_TRUE(h.methods.log.has("ReportMyGamePlayTime 10001 5 60 600 tag=report_play_game_time_sum"));
}

// A host without a scheme gets https, a trailing slash is not doubled, the version is
// percent-encoded (a space as %20, & as %26), and an empty host gives an empty address.
TEST(RequestsTest, VersionCheckAddressIsBuiltLikeTheStartUpCheck) {
    const std::tuple<std::string, std::wstring, std::string> cases[] = {
        {"store.example", L"1.2.3.4", "https://store.example/api/chkversion?version=1.2.3.4&checktype=manualcheck"},
        {"http://127.0.0.1:18080/", L"1.0.0.1",
         "http://127.0.0.1:18080/api/chkversion?version=1.0.0.1&checktype=manualcheck"},
        {"https://h", L"1 & 2", "https://h/api/chkversion?version=1%20%26%202&checktype=manualcheck"},
        {"", L"1.0", ""},
    };
    for (const auto& [host, version, url] : cases)
        EXPECT_EQ(CMainWndCore::VersionCheckUrl(host, version), url) << host;
    // Written before the harness is built so that this plug-in's start-up uses that store host.
    tvrtest::WriteUserSettings("StoreHost=http://127.0.0.1:9\n");
    Harness h;
    // A manual check sends exactly one request, even with no user signed in.
    h.mainWnd()->CheckVersion();
    const auto lines = h.methods.log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/api/chkversion?version="), std::string::npos);
    EXPECT_NE(lines[0].find("&checktype=manualcheck tag=check_version_update"), std::string::npos);
}

TEST(RequestsTest, NoSessionIdOrPrivateKeyReachesTheLog) {
    {
        Harness h;  // the plug-in's start-up opened its log file
        const std::wstring logFile = Util::Log::filePath();
        ASSERT_FALSE(logFile.empty());
        // Debug level, so the most verbose lines are tested as well.
        Util::Log::setLevel(Util::Log::Debug);
        h.signIn();
        h.success(E_TVRCMD_PARAMO_PING_SESSION, new std::wstring(L"ok"), 0);
        h.success(E_TVRCMD_PARAMO_CLIENT_UUID, new std::wstring(L"need_key"), 0);
        h.success(E_TVRCMD_PARAMO_REGISTER_CLIENT, new std::wstring(L"uuid-1"), 0);
        h.mainWnd()->OnUploadUserConfigure();
        // With the session id cleared, registering with a public key still has to store client
        // keys.
        h.network.sid.clear();
        h.mainWnd()->OnRegisterWithPublicKey("key");
        ClientKeysRecord keys;
        ASSERT_TRUE(h.data.LoadClientKeys(keys));
        ASSERT_FALSE(keys.privateKey.empty());
        h.event(E_EVENT_HCODE_LOGOUT, 0);
        // The log is shut down before its file is read back.
        Util::Log::shutdown();
        std::ifstream in(Util::StringEncoding::unicodeToMbcs(logFile.c_str()));
        std::stringstream text;
        text << in.rdbuf();
        // The ping's reply text proves that debug lines reached the file, so the absences checked
        // below mean something.
        ASSERT_NE(text.str().find("wstrInfo = ok"), std::string::npos) << "the log was written";
        EXPECT_EQ(text.str().find("sess-77"), std::string::npos);
        EXPECT_EQ(text.str().find("PRIVATE KEY"), std::string::npos);
        // A 40-character slice from inside the key body, so the key itself is checked and not only
        // its header.
        EXPECT_EQ(text.str().find(keys.privateKey.substr(40, 40)), std::string::npos);
    }
}

}  // namespace
