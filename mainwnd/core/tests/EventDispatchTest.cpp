// The plug-in object's event dispatch on stand-ins: session start and end,
// network loss, chat state, kick-out, the reply routing by command and tag,
// the wide-string replies it owns, and the heartbeat's life.
#include "Harness.h"

#include <gtest/gtest.h>

namespace {

using namespace mwtest;

// Allocates a reply string on the heap for the success event; the plug-in owns it from then on,
// and a leak checker run over these tests reports any such string it fails to delete.
std::wstring* Text(const wchar_t* text) { return new std::wstring(text); }

// One sign-in must log in to chat once, show the user, send the first page requests and one
// immediate ping, store the tokens and start the heartbeat; a second sign-in repeats the chat
// login and ping but keeps that heartbeat.
TEST(EventDispatchTest, SessionStartLogsIntoChatKeepsUserPingsAndStartsOneHeartbeat) {
    Harness h;
    EXPECT_FALSE(h.plugin->HeartbeatRunning());
    h.signIn();
    EXPECT_TRUE(h.plugin->HeartbeatRunning());
    std::wstring name;
    h.mainWnd()->GetUserName(&name);
    EXPECT_EQ(name, L"alice");
    // Exactly one chat login per session start, carrying the user name and the id that User()
    // fills in.
    EXPECT_EQ(h.network.log.count("LoginIM alice 10001"), 1);
    EXPECT_TRUE(h.frameLog.has("ShowLoginUser Ally"));
    EXPECT_TRUE(h.frameLog.has("SetSessionAfterLogin"));
    // The first pages, the recommendations, the upload and the immediate ping.
    for (const char* call : {"GetMyBougthGames 10001 page=1 size=50 tag=Get_my_bought_games_lis",
                             "GetRecentlyPlayGames 10001 page=1 size=50 days=30 tag=Get_my_recently_play_games_list",
                             "GetMyRecommendGames page=1 size=10 tag=Get_my_recommend_games",
                             "UploadPCConfigure sess-77|Test CPU 3000|Test GPU|8GB|DirectX 12|Debian GNU/Linux "
                             "12|100GB tag=upload_user_local_PC_configuer",
                             "PingSession sess-77 tag=Ping_session"})
        EXPECT_TRUE(h.methods.log.has(call)) << call;
    EXPECT_TRUE(h.settings.log.has("SetTokenAndUserid 10001 alice t1 t2 t3"));

    // A second "get_myselfinfo" (after the network came back): chat login and
    // immediate ping again, the same heartbeat.
    h.signIn();
    EXPECT_EQ(h.network.log.count("LoginIM"), 2);
    // At least two rather than exactly two, so that the assertion does not depend on whether the
    // heartbeat has pinged yet.
    EXPECT_GE(h.methods.log.count("PingSession"), 2);
    EXPECT_TRUE(h.plugin->HeartbeatRunning());
}

// With no application core, Init still returns 0 and builds the main-window service; unloading and
// unregistering that object must then work without a core.
TEST(EventDispatchTest, StartUpWithoutACoreStillMakesTheServiceButRegistersNothing) {
    CTvrMainWnd plugin;
    EXPECT_EQ(plugin.Init(nullptr), 0);
    ASSERT_NE(plugin.MainWndCore(), nullptr);
    plugin.UninitMainWndCore();
    plugin.UnregisterHandler();

    Harness h;
    // The registry stores a void pointer, so it is compared with the service seen as ITvrMainWnd:
    // a cast to a base class can change the address.
    EXPECT_EQ(h.core.find(L"core_TvrMainWnd"), static_cast<ITvrMainWnd*>(h.mainWnd()));
    h.plugin->UninitMainWndCore();  // the plug-in's shut-down takes the name back
    EXPECT_EQ(h.core.find(L"core_TvrMainWnd"), nullptr);
}

// Only a get_myselfinfo reply that carries a record with a non-empty user name starts a session;
// an update_myselfinfo reply stores the user but still starts nothing.
TEST(EventDispatchTest, OwnInformationWithOtherTagsOrWithoutUserStartsNoSession) {
    struct Case {
        const char* name;
        bool withUser;
        const wchar_t* userName;
        const char* tag;
        bool keepsUser;
    };
    const Case cases[] = {
        {"refresh", true, L"alice", "update_myselfinfo", true},
        {"other tag", true, L"alice", "something_else", false},
        {"empty user name", true, L"", "get_myselfinfo", false},
        {"no record", false, L"", "get_myselfinfo", false},
    };
    for (const Case& c : cases) {
        Harness h;
        const UserInfoRecord user = User(c.userName);
        const RequestUserData tag = Tag(c.tag);
        // When the case has no user, a null record is sent with a count of 1, so the handler must
        // check the pointer and not just the count.
        h.success(E_TVRCMD_PARAMO_MY_INFO, c.withUser ? &user : nullptr, 1, &tag);
        EXPECT_FALSE(h.plugin->HeartbeatRunning()) << c.name;
        EXPECT_FALSE(h.network.log.has("LoginIM")) << c.name;
        EXPECT_FALSE(h.methods.log.has("PingSession")) << c.name;
        EXPECT_FALSE(h.mainWnd()->IsLogin()) << c.name;
        // The sentinel shows that GetUserName leaves its output unchanged while no user is known.
        std::wstring name = L"untouched";
        h.mainWnd()->GetUserName(&name);
        EXPECT_EQ(name, c.keepsUser ? L"alice" : L"untouched") << c.name;
    }
    Harness h;
    // A null request as well: a reply with neither a record nor a tag must not start a session.
    h.success(E_TVRCMD_PARAMO_MY_INFO, nullptr, 1, nullptr);
    EXPECT_FALSE(h.plugin->HeartbeatRunning());
}

// Logout always ends the session and resets the frame's login state, but it sends a chat logout
// only if the last chat event did not leave chat offline; a later login success makes chat online
// again.
TEST(EventDispatchTest, LogoutEndsSessionAndChatUnlessChatIsAlreadyOffline) {
    struct Case {
        std::vector<intptr_t> imEvents;
        bool logsOutChat;
    };
    const Case cases[] = {
        {{}, true},
        {{E_IMEVENT_PARAM0_LOGIN_FAILED}, false},
        {{E_IMEVENT_PARAM0_LOGOUT}, false},
        {{E_IMEVENT_PARAM0_LOGIN_FAILED, E_IMEVENT_PARAM0_LOGIN_SUCCEED}, true},
    };
    for (const Case& c : cases) {
        Harness h;
        h.signIn();
        for (intptr_t sub : c.imEvents)
            h.event(E_EVENT_HCODE_IM, sub);
        h.event(E_EVENT_HCODE_LOGOUT, 0);
        EXPECT_FALSE(h.plugin->HeartbeatRunning());
        EXPECT_FALSE(h.mainWnd()->IsLogin());
        std::wstring name = L"untouched";
        h.mainWnd()->GetUserName(&name);
        EXPECT_EQ(name, L"untouched");
        // The case is labelled by the size of its event list, because each case has a different
        // length.
        EXPECT_EQ(h.network.log.has("LogoutIM"), c.logsOutChat) << c.imEvents.size();
        EXPECT_TRUE(h.frameLog.has("SetLoginState 0"));
    }
}

// Losing the network turns the session off and disables the user area while the heartbeat keeps
// running, but pings are skipped until the next login.
TEST(EventDispatchTest, NetworkLossKeepsHeartbeatButSkipsItsPingsUntilNextLogin) {
    Harness h;
    h.signIn();
    h.event(E_EVENT_HCODE_SYSTEM, E_SYSEVENT_PARAM0_NETLOST);
    EXPECT_TRUE(h.plugin->HeartbeatRunning());
    EXPECT_TRUE(h.mainWnd()->IsNetLost());
    EXPECT_FALSE(h.mainWnd()->IsLogin());
    EXPECT_TRUE(h.frameLog.has("DisableUserArea"));
    EXPECT_TRUE(h.plugin->IsChatOffline());
    // The log is cleared so that only a ping made after the network loss would count.
    h.methods.log.clear();
    h.mainWnd()->OnPingSession();
    EXPECT_FALSE(h.methods.log.has("PingSession"));
    // Other system sub-codes are ignored.
    Harness other;
    other.event(E_EVENT_HCODE_SYSTEM, 501);
    EXPECT_FALSE(other.mainWnd()->IsNetLost());
    // The next login restores the session without loading the games again.
    h.library->log.clear();
    h.signIn();
    EXPECT_TRUE(h.mainWnd()->IsLogin());
    EXPECT_FALSE(h.mainWnd()->IsNetLost());
    EXPECT_FALSE(h.library->log.has("Init"));
}

// Pre-exit stops the heartbeat and destroys and deletes the frame; a reply that arrives later must
// find no frame and draw nothing.
TEST(EventDispatchTest, ExitEndsSessionAndDestroysFrameSoLaterRepliesSkipIt) {
    Harness h;
    h.signIn();
    h.event(E_EVENT_HCODE_PRE_EXIT, 0);
    EXPECT_FALSE(h.plugin->HeartbeatRunning());
    EXPECT_TRUE(h.frameLog.has("DestroyWindow"));
    EXPECT_TRUE(h.frameLog.has("frame deleted"));
    EXPECT_EQ(h.mainWnd()->MainFrame(), nullptr);
    const HonorRecord honor{5, 0, 0};
    // HonorRecord's first field is the level (7 shows as "SetUserLevel 7" further down); after
    // exit it must reach no frame.
    h.success(E_TVRCMD_PARAMO_PING_HONOR, &honor, 1);
    EXPECT_FALSE(h.frameLog.has("SetUserLevel"));
}

TEST(EventDispatchTest, PingRepliesAreDeletedAndOnlyLoginRepeatKicksOut) {
    // An empty text, "ok" and "login_repeat" with a trailing space must not kick the user out, so
    // only an exact match counts.
    for (const wchar_t* text : {L"", L"ok", L"login_repeat "}) {
        Harness h;
        h.signIn();
        h.success(E_TVRCMD_PARAMO_PING_SESSION, Text(text), 0);  // ASan reports a string not deleted
        EXPECT_FALSE(h.network.log.has("Logout")) << mwtest::Narrow(text);
    }
    Harness h;
    h.signIn();
    const HonorRecord honor{7, 0, 0};
    h.success(E_TVRCMD_PARAMO_PING_HONOR, &honor, 1);
    EXPECT_TRUE(h.frameLog.has("SetUserLevel 7"));
    // A failed ping is not treated as a kick-out.
    h.event(E_EVENT_HCODE_TVR_CMD_ERROR, E_TVRCMD_PARAMO_PING_SESSION);
    EXPECT_FALSE(h.network.log.has("Logout"));
}

// A duplicate login shows a tray tip only when a tray service is registered, logs out once, and
// opens the login window only when a 1000 ms single-shot timer fires.
TEST(EventDispatchTest, KickOutShowsTrayTipLogsOutAndOpensLoginASecondLater) {
    // The tray is never called; only its registration under the tray's service name matters.
    struct FakeTray {
    } tray;
    for (bool withTray : {true, false}) {
        Harness h;
        if (withTray)
            h.core.RegisterInterface(TvrTrayIcon::kServiceName, &tray);
        h.signIn();
        h.success(E_TVRCMD_PARAMO_PING_SESSION, Text(L"login_repeat"), 0);
        EXPECT_EQ(h.frameLog.has("Post 33778 0 w=1"), withTray);
        EXPECT_EQ(h.network.log.count("Logout"), 1);
        // ManualTimers keeps the step pending until fireAll, so the login window cannot open
        // before the wait.
        ASSERT_EQ(h.timers.pending.size(), 1u);
        EXPECT_EQ(h.timers.pending[0].first, 1000);
        EXPECT_FALSE(h.login.log.has("ShowLogin")) << "not before the wait";
        // The logout comes back as 102 and ends the session.
        h.event(E_EVENT_HCODE_LOGOUT, 0);
        // The timer fires after the logout event, in the same order as a real logout that comes
        // back before the second has passed.
        h.timers.fireAll();
        EXPECT_EQ(h.login.log.count("ShowLogin"), 1);
        EXPECT_FALSE(h.plugin->HeartbeatRunning());
    }
}

// Text replies must be deleted even after the service is gone or when the data service is missing,
// and a count of 0 with a text payload on the bought-games check is the "not bought" case.
TEST(EventDispatchTest, TextRepliesAreDeletedEvenWithoutAService) {
    Harness h;
    h.signIn();
    h.plugin->UninitMainWndCore();
    for (int32_t cmd : {E_TVRCMD_PARAMO_REPORT_MY_GAME_PLAY_TIME, E_TVRCMD_PARAMO_CLIENT_UUID,
                        E_TVRCMD_PARAMO_REGISTER_CLIENT, E_TVRCMD_PARAMO_PING_SESSION})
        h.success(cmd, Text(L"text"), 0);
    // With the data service removed, the need_key reply has nowhere to store keys, yet it must
    // still be handled without a crash or a leak.
    h.core.remove(TvrDataManager::kServiceName);
    h.success(E_TVRCMD_PARAMO_CLIENT_UUID, Text(L"need_key"), 0);
    // "Not bought" arrives as the server's text with a count of 0.
    const RequestUserData check = Tag("Get_check_bought_games_list_taskid", 42);
    h.success(E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, Text(L"您尚未购买该游戏"), 0, &check);
    EXPECT_TRUE(h.frameLog.has("ShowNoBoughtMsg 42"));
}

// Each success is routed by its command, and each error only by its own command; unknown events
// and sub-codes leave the session as it was.
TEST(EventDispatchTest, RepliesAreRoutedByCommandAndErrorsOnlyForTheirCommands) {
    Harness h;
    h.signIn();
    // 432 clears the in-flight mark: the next page may be asked for.
    h.pageReply(E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE, E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, 120, 1, {11, 12});
    EXPECT_TRUE(h.library->log.has("AddPurchaseGame 2 11"));
    h.pageReply(E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES_PAGE, E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES, 1, 1, {12});
    // The library log shows a different first field for the recently played list than for the
    // bought list, so the two replies land in different lists.
    EXPECT_TRUE(h.library->log.has("AddPurchaseGame 3 12"));

    UpdateInfoRecord update{};
    std::wcscpy(update.update_type, L"Force");
    h.success(E_TVRCMD_PARAMO_CHECK_UPDATE, &update, 1);
    EXPECT_TRUE(h.frameLog.has("OnUpdateInfo Force"));

    PCRequirementRecord reqs[2] = {};
    std::wcscpy(reqs[0].cpu, L"fast");
    std::wcscpy(reqs[1].cpu, L"slow");
    h.success(E_TVRCMD_PARAMO_GAME_CONFIG, reqs, 1);
    // The requirements reply is used only as a pair of records.
    EXPECT_FALSE(h.frameLog.has("ShowGameRequirements")) << "a count other than 2 is ignored";
    h.success(E_TVRCMD_PARAMO_GAME_CONFIG, reqs, 2);
    EXPECT_TRUE(h.frameLog.has("ShowGameRequirements fast slow"));

    // Errors for other commands must not reach the version-check or game-config failure handlers.
    for (int32_t cmd : {401, 433, 435, 436, 437, 438, 441, 442, 444, 445, 446})
        h.event(E_EVENT_HCODE_TVR_CMD_ERROR, cmd);
    EXPECT_FALSE(h.frameLog.has("OnCheckVersionFailed"));
    EXPECT_FALSE(h.frameLog.has("OnGameConfigFailed"));
    h.event(E_EVENT_HCODE_TVR_CMD_ERROR, E_TVRCMD_PARAMO_CHECK_UPDATE);
    h.event(E_EVENT_HCODE_TVR_CMD_ERROR, E_TVRCMD_PARAMO_GAME_CONFIG);
    EXPECT_TRUE(h.frameLog.has("OnCheckVersionFailed"));
    EXPECT_TRUE(h.frameLog.has("OnGameConfigFailed"));
    // Unknown events and sub-codes change nothing.
    h.event(999, 0);
    // An unknown success sub-code with a null payload and a count of 0 must be ignored without
    // reading the payload.
    h.event(E_EVENT_HCODE_TVR_CMD_SUCCESS, 499, 0);
    h.event(E_EVENT_HCODE_IM, 214);
    EXPECT_TRUE(h.mainWnd()->IsLogin());
}

// The session's start pings by itself; the heartbeat's first ping comes a
// period later, not at once beside it (the service would refuse that one as a
// duplicate of the ping still running, at every sign-in).
TEST(EventDispatchTest, TheHeartbeatsFirstPingComesAPeriodAfterTheSessionsOwn) {
    // A short period keeps the test fast while still leaving a measurable gap after the session's
    // own ping.
    constexpr unsigned kPeriodMs = 400;
    Harness h(true, kPeriodMs);
    const auto start = std::chrono::steady_clock::now();
    h.signIn();
    // The second ping can only come from the heartbeat; the elapsed time shows it waited a full
    // period.
    ASSERT_TRUE(h.methods.log.waitFor("PingSession", 2));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPeriodMs));
}

// A 5 ms period lets several heartbeat pings arrive quickly; each of them must carry the session
// id copied at login.
TEST(EventDispatchTest, HeartbeatPingsFromItsThreadWithTheSessionCopyAndStopsPromptly) {
    Harness h(true, 5);
    h.signIn();
    // Cleared after sign-in, so a GetUserid seen later could only come from the heartbeat thread.
    h.network.log.clear();
    ASSERT_TRUE(h.methods.log.waitFor("PingSession sess-77", 4));
    // The heartbeat never asks the network service: it reads the copy the
    // user-interface thread made at login.
    EXPECT_FALSE(h.network.log.has("GetUserid"));
    h.event(E_EVENT_HCODE_LOGOUT, 0);
    // The pings counted so far; three more show that the new session's heartbeat runs.
    const int pings = h.methods.log.count("PingSession");
    h.signIn();  // a fresh session starts a fresh heartbeat
    EXPECT_TRUE(h.methods.log.waitFor("PingSession", pings + 3));
    // Unload while the heartbeat runs: the object goes, the thread with it.
    h.plugin->UninitMainWndCore();
    h.plugin.reset();
}

}  // namespace
