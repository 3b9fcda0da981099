// The main-window service's own operations on stand-ins: CreateMainWnd's
// choices, the launcher parameters, the tray commands, the tip text, exit and
// the user look-ups.
#include "Harness.h"

#include <gtest/gtest.h>

namespace {

using namespace mwtest;

// How the automatic login of a start answers: signed in, failed, or not
// within the frame's limit.
enum class Answer { SignedIn, Failed, None };

void Give(Harness& h, Answer answer) {
    switch (answer) {
    case Answer::SignedIn:
        h.signIn();
        break;
    case Answer::Failed:
        h.event(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_FAILED, 3, 1);
        break;
    case Answer::None:
        h.timers.fireAll();
        break;
    }
}

TEST(ServiceTest, CreateMainWndChoosesWhetherToShowByCommandLineNetworkAndLogin) {
    struct Case {
        const char* name;
        std::wstring commandLine;
        bool online;
        bool autoLogin;
        bool settingsRegistered;
        std::vector<std::string> frameCalls;  // after Create and CenterWindow
        bool keepsParam;
        bool opensLoginLater;
    };
    const std::string offline = "Post 33774 0 w=0";
    const Case cases[] = {
        {"plain start", L"", true, false, true, {"Show 11", "BringToForeground"}, false, false},
        {"autorun", L"-autorun", true, false, true, {"Show 00"}, false, false},
        {"autorun with a game", L"-autorun -PG 42", true, true, true, {"AwaitLoginAnswer 1", "Show 00"}, false, false},
        {"game, automatic login", L"-PG 42", true, true, true, {"AwaitLoginAnswer 1", "Show 00"}, true, false},
        {"game, no automatic login", L"-PG 42", true, false, true, {"Show 00", "Show 11"}, false, true},
        {"game, no settings service", L"-PG 42", true, false, false, {"Show 00"}, true, false},
        {"offline", L"", false, false, true, {"Show 11", "BringToForeground", "Show 11", offline}, false, false},
    };
    for (const Case& c : cases) {
        Harness h(false);
        h.online = c.online;
        h.settings.setting.autoLogin = c.autoLogin;
        if (!c.settingsRegistered)
            h.core.remove(TvrSettingWnd::kServiceName);
        ASSERT_TRUE(h.mainWnd()->CreateMainWnd(c.commandLine)) << c.name;
        std::vector<std::string> expected = {"Create 800x572 titled", "CenterWindow"};
        expected.insert(expected.end(), c.frameCalls.begin(), c.frameCalls.end());
        EXPECT_EQ(h.frameLog.lines(), expected) << c.name;
        // The login window later, and the limit of the wait for an automatic login.
        EXPECT_EQ(h.timers.pending.size(), (c.opensLoginLater ? 1u : 0u) + (c.autoLogin && c.online ? 1u : 0u))
            << c.name;
        h.timers.fireAll();
        EXPECT_EQ(h.login.log.has("ShowLogin"), c.opensLoginLater) << c.name;
        // The kept parameter launches at login: a check of game 42 is asked for.
        h.signIn();
        EXPECT_EQ(h.methods.log.has("GetNewBougthGames 10001 ids=42"), c.keepsParam) << c.name;
    }
}

// Started again by the updater, the client shows the frame the user left: a
// frame that waits hidden until the automatic login has answered, signed in
// before it is first shown. The switch is no game to launch.
TEST(ServiceTest, RestartedByTheUpdaterTheFrameShowsOnceTheLoginAnswered) {
    const struct {
        const char* name;
        bool autoLogin;
        Answer answer;
        bool waits;  // the frame is hidden until the answer (or the limit)
    } cases[] = {
        {"signed in", true, Answer::SignedIn, true},
        {"the login failed", true, Answer::Failed, true},
        {"no answer within the limit", true, Answer::None, true},
        {"no automatic login", false, Answer::SignedIn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        h.settings.setting.autoLogin = c.autoLogin;
        ASSERT_TRUE(h.mainWnd()->CreateMainWnd(L"-afterupdate"));
        const std::vector<std::string> shown = {"Show 11", "BringToForeground"};
        std::vector<std::string> expected = {"Create 800x572 titled", "CenterWindow"};
        if (c.waits)
            expected.insert(expected.end(), {"AwaitLoginAnswer 1", "Show 00"});
        else
            expected.insert(expected.end(), shown.begin(), shown.end());
        EXPECT_EQ(h.frameLog.lines(), expected);
        h.frameLog.clear();
        Give(h, c.answer);
        const std::vector<std::string> after = h.frameLog.lines();
        const auto first = std::find(after.begin(), after.end(), "Show 11");
        EXPECT_EQ(first != after.end(), c.waits) << ::testing::PrintToString(after);
        if (c.waits && c.answer == Answer::SignedIn) {
            // Signed in before it is first seen.
            const auto signedIn = std::find(after.begin(), after.end(), "SetSignedIn 1");
            EXPECT_LT(signedIn, first) << ::testing::PrintToString(after);
        }
        // Shown once: neither a later answer nor the limit shows it again.
        h.timers.fireAll();
        h.event(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_FAILED, 3, 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), "Show 11"), c.waits ? 1 : 0);
        EXPECT_EQ(h.frameLog.count("Show 11"), c.waits ? 1 : 0);
        EXPECT_FALSE(h.methods.log.has("GetNewBougthGames"));
    }
}

// An automatic login under way: the frame's user area shows neither the
// signed-out nor a signed-in user until its answer, or until the limit; the
// signed-out user area never shows before a successful login.
TEST(ServiceTest, AnAutomaticLoginShowsNeitherUserUntilItsAnswer) {
    const struct {
        const char* name;
        bool autoLogin;
        bool online;
        Answer answer;
        std::vector<std::string> afterAnswer;  // the user area's calls, in order
    } cases[] = {
        {"signed in", true, true, Answer::SignedIn, {"SetSignedIn 1", "AwaitLoginAnswer 0"}},
        {"the login failed", true, true, Answer::Failed, {"AwaitLoginAnswer 0"}},
        {"no answer within the limit", true, true, Answer::None, {"AwaitLoginAnswer 0"}},
        {"no automatic login", false, true, Answer::SignedIn, {"SetSignedIn 1"}},
        {"offline", true, false, Answer::None, {}},
    };
    const auto userArea = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.rfind("AwaitLoginAnswer", 0) == 0 || line.rfind("SetSignedIn", 0) == 0 ||
                line.rfind("SetLoginState", 0) == 0)
                out.push_back(line);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        h.online = c.online;
        h.settings.setting.autoLogin = c.autoLogin;
        ASSERT_TRUE(h.mainWnd()->CreateMainWnd(L""));
        const std::vector<std::string> atStart = h.frameLog.lines();
        const bool waits = c.autoLogin && c.online;
        EXPECT_EQ(userArea(atStart), waits ? std::vector<std::string>{"AwaitLoginAnswer 1"} : std::vector<std::string>{});
        if (waits) {
            // Before the frame is first shown.
            EXPECT_LT(std::find(atStart.begin(), atStart.end(), "AwaitLoginAnswer 1"),
                      std::find(atStart.begin(), atStart.end(), "Show 11"));
        }
        h.frameLog.clear();
        Give(h, c.answer);
        EXPECT_EQ(userArea(h.frameLog.lines()), c.afterAnswer) << ::testing::PrintToString(h.frameLog.lines());
        // Answered: a later answer, the limit or the frame made again waits for nothing.
        h.frameLog.clear();
        h.timers.fireAll();
        h.event(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_FAILED, 3, 1);
        h.mainWnd()->DestroyMainFrame();
        ASSERT_TRUE(h.mainWnd()->CreateMainWnd(L""));
        EXPECT_FALSE(h.frameLog.has("AwaitLoginAnswer 1") || h.frameLog.has("AwaitLoginAnswer 0"))
            << ::testing::PrintToString(h.frameLog.lines());
    }
}

TEST(ServiceTest, CreateMainWndAgainReshowsAndAFrameThatFailsGivesFalse) {
    Harness h(false);
    ASSERT_TRUE(h.mainWnd()->CreateMainWnd(L""));
    h.frameLog.clear();
    h.online = false;
    ASSERT_TRUE(h.mainWnd()->CreateMainWnd(L""));
    EXPECT_EQ(h.frameLog.lines(), (std::vector<std::string>{"Show 11", "Post 33774 0 w=0"}));
    h.frameLog.clear();
    h.online = true;
    ASSERT_TRUE(h.mainWnd()->CreateMainWnd(L"-autorun"));
    EXPECT_EQ(h.frameLog.lines(), (std::vector<std::string>{"Show 00"}));

    Harness failing(false);
    failing.frameCreates = false;
    EXPECT_FALSE(failing.mainWnd()->CreateMainWnd(L""));
    EXPECT_TRUE(failing.frameLog.has("frame deleted"));
    EXPECT_EQ(failing.mainWnd()->MainFrame(), nullptr);
    Harness none(false);
    none.plugin.reset();
    MainWndParts noFrame = none.parts;
    noFrame.makeFrame = nullptr;
    CMainWndCore core(&none.core, noFrame);
    EXPECT_FALSE(core.CreateMainWnd(L""));
}

TEST(ServiceTest, ParseLauncherParamTakesTheSecondWord) {
    const std::pair<std::wstring, int64_t> cases[] = {
        {L"-PG 42", 42},
        {L"-PG 42 extra words", 42},
        {L"-PG 9000000000", 9000000000LL},
        {L"-XX 7", 7},  // the switch word is not compared
        {L"-PG abc", 0},
        {L"-PG ", 0},
        {L"-PG", -1},
        {L"", -1},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(CMainWndCore::ParseLauncherParam(text), id) << Narrow(text);
}

// The host hands a second instance's command line over with each argument that
// holds a blank, a tab or a quote in double quotes, its quotes escaped by a
// backslash: the value after the switch comes back as the argument was given.
TEST(ServiceTest, LauncherValueUndoesTheHostsQuoting) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"-LG /home/u/Games/run.sh", L"/home/u/Games/run.sh"},
        {L"-LG /home/u/My Games/run 2.sh", L"/home/u/My Games/run 2.sh"},  // unquoted: the rest as it stands
        {L"-LG \"/home/u/My Games/run 2.sh\"", L"/home/u/My Games/run 2.sh"},
        {L"-LG \"/home/u/say \\\"hi\\\"/run\"", L"/home/u/say \"hi\"/run"},
        {L"-LG \"/g/a\\\\\"b c\"", L"/g/a\\\"b c"},             // a backslash before a quote of the path
        {L"-LG \"/g/tab\there\"", L"/g/tab\there"},
        {L"-LG \"/home/ü/Spiele 游戏/start\"", L"/home/ü/Spiele 游戏/start"},
        {L"-LG \"/g/odd name\\\"", L"/g/odd name\\"},            // the argument ends with a backslash
        {L"-LG \"/g/x y\" -autorun", L"/g/x y"},                  // arguments after it are not the path
        {L"-LG \"/g/not closed", L"\"/g/not closed"},           // not the host's: as it stands
        {L"-LG \"\"", L""},
        {L"-LG ", L""},
        {L"-LG", L""},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Narrow(CMainWndCore::LauncherValue(text)), Narrow(value)) << Narrow(text);
    EXPECT_EQ(CMainWndCore::ParseLauncherParam(L"-PG \"42\""), 42);
    EXPECT_EQ(CMainWndCore::ParseLauncherParam(L"-PG \"42 7\""), 42);
}

TEST(ServiceTest, LauncherGameStartsKnownGamesAndChecksUnknownOnes) {
    Harness h;
    // Not signed in: the frame and the login window, nothing kept.
    h.mainWnd()->OnLauncherGame(L"-PG 42");
    EXPECT_TRUE(h.login.log.has("ShowLogin"));
    EXPECT_FALSE(h.methods.log.has("GetNewBougthGames"));

    h.signIn();
    h.pageReply(E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE, E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, 1, 1, {42});
    h.mainWnd()->OnLauncherGame(L"-PG 42");
    EXPECT_TRUE(h.library->log.has("LaunchPurchaseGame 2 42"));
    EXPECT_TRUE(h.frameLog.has("SelectChannel library"));

    h.mainWnd()->OnLauncherGame(L"-PG");
    h.mainWnd()->OnLauncherGame(L"-PG abc");  // id 0: not found, not asked for
    EXPECT_FALSE(h.methods.log.has("GetNewBougthGames"));
    h.mainWnd()->OnLauncherGame(L"-PG 43");
    EXPECT_TRUE(h.methods.log.has("GetNewBougthGames 10001 ids=43 data1=43 tag=Get_check_bought_games_list_taskid"));
}

TEST(ServiceTest, LocalGameShortcutStartsOnlyTheKnownLocalGameWithThatPath) {
    Harness h;
    h.signIn();
    LocalGameRecord game;
    std::strcpy(game.exepath, "/home/u/Games/My Game/run 2.sh");
    ASSERT_TRUE(h.mainWnd()->AddLocalGame(GAME_LIST_LOCAL, game));
    h.mainWnd()->OnLauncherGame(L"-LG /home/u/Games/My Game/run 2.sh");
    EXPECT_EQ(h.library->log.count("LaunchLocalGame /home/u/Games/My Game/run 2.sh"), 1);
    // As the host hands a second instance's argument over: quoted.
    h.mainWnd()->OnLauncherGame(L"-LG \"/home/u/Games/My Game/run 2.sh\"");
    EXPECT_EQ(h.library->log.count("LaunchLocalGame /home/u/Games/My Game/run 2.sh"), 2);
    for (const wchar_t* other : {L"-LG /home/u/Games/My Game", L"-LG ", L"-LG 2", L"-LG \"/home/u/Games/My Game\""}) {
        h.mainWnd()->OnLauncherGame(other);
        EXPECT_EQ(h.library->log.count("LaunchLocalGame"), 2) << Narrow(other);
    }
    EXPECT_FALSE(h.methods.log.has("GetNewBougthGames")) << "a path is never read as a game id";
    EXPECT_FALSE(h.library->log.has("LaunchPurchaseGame"));
}

TEST(ServiceTest, TrayCommandsSelectTabsAndRestoreUnlessADialogIsOpen) {
    Harness h;
    h.frameLog.clear();
    h.mainWnd()->OnTrayCommand(L"mygame");
    h.frame->minimized = true;
    h.mainWnd()->OnTrayCommand(L"LButtondBLClk");
    h.frame->minimized = false;
    h.mainWnd()->OnTrayCommand(L"LButtondBLClk");
    EXPECT_EQ(h.frameLog.lines(), (std::vector<std::string>{"SelectTab mygame", "SelectTab LButtondBLClk", "Restore",
                                                            "SelectTab LButtondBLClk", "BringToForeground"}));
    h.frameLog.clear();
    h.frame->enabled = false;
    h.mainWnd()->OnTrayCommand(L"LButtondBLClk");
    EXPECT_TRUE(h.frameLog.lines().empty());
}

TEST(ServiceTest, TipTextIsCutTo254CharactersAndNeedsAFrame) {
    Harness h;
    h.mainWnd()->ShowTusiTip(std::wstring(300, L'字'));
    EXPECT_EQ(h.frame->tipText, std::wstring(254, L'字'));
    h.mainWnd()->ShowTusiTip(L"short");
    EXPECT_EQ(h.frame->tipText, L"short");
    Harness none(false);
    none.mainWnd()->ShowTusiTip(L"nothing");  // no frame: no buffer to leak
}

TEST(ServiceTest, UserLookUpsExitAndCheckLogin) {
    Harness h;
    std::wstring id = L"before", name = L"before";
    h.mainWnd()->GetUserId(&id);
    h.mainWnd()->GetUserName(&name);
    EXPECT_EQ(id, L"before");
    EXPECT_EQ(name, L"before");
    EXPECT_FALSE(h.mainWnd()->OnCheckLogin(L"http://store/page"));
    EXPECT_TRUE(h.frameLog.has("Post 33770 0 w=0"));
    h.signIn();
    h.mainWnd()->GetUserId(&id);
    EXPECT_EQ(id, L"10001");
    EXPECT_TRUE(h.mainWnd()->OnCheckLogin(L"http://store/page"));
    EXPECT_TRUE(h.frameLog.has("OnRedirect http://store/page"));

    h.mainWnd()->ExitApp();
    EXPECT_TRUE(h.frameLog.has("Show 00"));
    EXPECT_TRUE(h.login.log.has("CloseLogin"));
    EXPECT_TRUE(h.network.log.has("Exit"));
}

}  // namespace

namespace {

using namespace mwtest;

TEST(ServiceTest, PicturesAreAskedForAndHandedToTheFrameByAddress) {
    FakeResources resources;
    Harness h(false);
    h.core.RegisterInterface(L"call_tvrrccore", static_cast<RcMgr::IRcMgr*>(&resources));
    h.plugin = std::make_unique<CTvrMainWnd>(h.parts);  // its start-up finds the resource manager
    h.core.remove(L"core_TvrMainWnd");
    h.plugin->Init(&h.core);
    h.mainWnd()->CreateMainWnd(L"");

    UserInfoRecord user = User();
    std::wcscpy(user.user_avatar_2, L"http://pics/Avatar.PNG");
    const RequestUserData tag = Tag("get_myselfinfo");
    h.success(E_TVRCMD_PARAMO_MY_INFO, &user, 1, &tag);
    ASSERT_EQ(resources.queries, (std::vector<std::string>{"http://pics/Avatar.PNG type=1 priority=1 notify"}));
    resources.answer(L"HTTP://PICS/avatar.png", RcMgr::RC_STATE_AVAILABLE);  // compared ignoring case
    EXPECT_TRUE(h.frameLog.has("SetUserFace"));

    RecommendGameRecord games[2] = {};
    std::wcscpy(games[0].gameLogo, L"http://pics/logo.png");
    std::wcscpy(games[1].gameLogo, L"http://pics/logo.png");
    h.success(E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES, games, 2);
    EXPECT_EQ(resources.queries.size(), 3u);
    h.frameLog.clear();
    resources.answer(L"http://pics/logo.png", RcMgr::RC_STATE_DOWNLOADING);
    EXPECT_TRUE(h.frameLog.lines().empty());
    resources.answer(L"http://pics/logo.png", RcMgr::RC_STATE_AVAILABLE);
    EXPECT_EQ(h.frameLog.lines(), (std::vector<std::string>{"SetRecommendGame 0  pic", "SetRecommendGame 1  pic"}));

    // CD keys: without a logo at once with the stock picture; with one when it
    // arrives, or with the stock picture when it fails.
    h.frameLog.clear();
    h.mainWnd()->ShowGameCdKeys(L"", L"Game", L"");
    h.mainWnd()->ShowGameCdKeys(L"AAAA-BBBB", L"Game", L"");
    EXPECT_EQ(h.frameLog.lines(), (std::vector<std::string>{"ShowCdKeyWnd MainWnd/gengxin.png"}));
    h.frameLog.clear();
    h.mainWnd()->ShowGameCdKeys(L"AAAA-BBBB", L"Game", L"http://pics/cd.png");
    EXPECT_TRUE(h.frameLog.lines().empty());
    resources.answer(L"http://pics/cd.png", RcMgr::RC_STATE_NONE);
    resources.answer(L"http://pics/cd.png", RcMgr::RC_STATE_AVAILABLE, L"/cache/cd.png");
    EXPECT_EQ(h.frameLog.lines(),
              (std::vector<std::string>{"ShowCdKeyWnd MainWnd/gengxin.png", "ShowCdKeyWnd /cache/cd.png"}));

    // After logout an answer finds no user and changes nothing; shut-down
    // cancels what still waits.
    h.event(E_EVENT_HCODE_LOGOUT, 0);
    h.frameLog.clear();
    resources.answer(L"http://pics/Avatar.PNG", RcMgr::RC_STATE_AVAILABLE);
    EXPECT_TRUE(h.frameLog.lines().empty());
    h.plugin->UninitMainWndCore();
    EXPECT_EQ(resources.cancelled, 1);
}

}  // namespace
