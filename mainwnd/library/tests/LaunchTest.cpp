// Launches with real child processes: the program's folder and arguments, play
// time until the program and its process group have ended, the recent lists,
// the set-up check, and logout and unload while a game runs.
#include "StandIns.h"
#include "library/CGameManager.h"
#include "library/CRegistryOperate.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace libtest;
namespace fs = std::filesystem;

namespace {

// mkdtemp swaps the XXXXXX for unique characters, creates that folder for the owner only and
// returns the same buffer. The std::string copies it before the local pattern goes out of scope.
std::string MakeTempDir()
{
    char pattern[] = "/tmp/tvr-launch-XXXXXX";
    return ::mkdtemp(pattern);
}

// Copies a test program into folder under name, with the given mode.
std::string Install(const std::string& program, const std::string& folder, const std::string& name, fs::perms mode)
{
    // Creates the folder and any missing parents, so a target such as dir + "/dl/setup/" works
    // even when dl does not exist yet.
    fs::create_directories(folder);
    const std::string target = folder + "/" + name;
    // Overwriting keeps a second install into the same folder from failing when the file is
    // already there.
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    // This replaces every permission bit with mode. Passing only owner_read and owner_write leaves
    // the copy unable to run until something sets the execute bit.
    fs::permissions(target, mode);
    return target;
}

void Configure(const std::string& folder, const std::string& file, const std::string& text)
{
    // A temporary stream truncates the file on each call. The unload case depends on this to swap
    // sleep_ms=1500 for 30000 between two launches in one folder.
    std::ofstream(folder + "/" + file) << text;
}

// The markers the fake game left in folder (one per run), each as its lines.
std::vector<std::vector<std::string>> Markers(const std::string& folder)
{
    // The result follows directory order, which is unspecified. Callers only count the markers or
    // index [0] when they expect exactly one.
    std::vector<std::vector<std::string>> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        // Skips every name that does not start with "marker-" and any name containing ".tmp".
        // Half-written markers are therefore never read as a finished run.
        if (name.rfind("marker-", 0) != 0 || name.find(".tmp") != std::string::npos)
            continue;
        std::ifstream in(entry.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        out.push_back(lines);
    }
    return out;
}

// Keeps only the log lines that begin with "ReportPlayTime". Each one has the form "ReportPlayTime
// user id start duration".
std::vector<std::string> Reports(CallLog& log)
{
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.rfind("ReportPlayTime", 0) == 0)
            out.push_back(line);
    return out;
}

// Members are destroyed in reverse order, so manager goes before data, tiles and host, which it
// holds references to.
struct LaunchTest : ::testing::Test {
    RecordingHost host;
    RecordingTiles tiles;
    RecordingData data;
    std::unique_ptr<CGameManager> manager = std::make_unique<CGameManager>(host, tiles);
    std::string dir = MakeTempDir();

    LaunchTest()
    {
        host.core.RegisterInterface(L"call_tvrDataManager", &data);
        manager->Init();
    }
    ~LaunchTest() override
    {
        // The manager is dropped first so its queue and watches end before the folder they use is
        // deleted.
        manager.reset();
        std::system(("rm -rf " + dir).c_str());
    }
    // Returns -1 when the manager holds no record for id. That keeps "no record" apart from every
    // real status.
    int32_t Status(int64_t id)
    {
        PurchasedGameRecord r;
        return manager->GetPurchaseGame(id, r) ? r.status : -1;
    }
    // Builds a purchased record whose program is folder/game.bin. The launch tests then only need
    // to put the fake game there.
    PurchasedGameRecord InstalledGame(int64_t id, const std::string& folder, int32_t status)
    {
        PurchasedGameRecord r = Purchased(id, status);
        std::strcpy(r.installpath, folder.c_str());  // no closing slash
        std::wcscpy(r.info.exeName, L"game.bin");
        return r;
    }
};

}  // namespace

// Folder "Game A" contains a space, and both programs share the name "run". Launches are therefore
// told apart only by folder and full path.
TEST_F(LaunchTest, LocalGamesStartInTheirFolderWithTheirArgumentsAndJoinTheRecentList)
{
    const std::string a = dir + "/Game A", b = dir + "/GameB";
    const std::string exeA = Install(FAKE_GAME_PATH, a, "run", fs::perms::owner_all);
    const std::string exeB = Install(FAKE_GAME_PATH, b, "run", fs::perms::owner_all);
    LocalGameRecord ra = Local(exeA);
    // The shell characters must reach the program as plain words. The test later checks for the
    // pwned file to prove no shell ran them.
    std::strcpy(ra.command, "-w 800 \"two words\" $(touch pwned);`id`");
    ASSERT_TRUE(manager->AddLocalGame(GAME_LIST_LOCAL, ra));
    ASSERT_TRUE(manager->AddLocalGame(GAME_LIST_LOCAL, Local(exeB)));
    // A timestamp taken before launch. It brackets the playtime the recent list records.
    const int64_t before = host.Now();
    ASSERT_TRUE(manager->LaunchLocalGame(exeA));
    ASSERT_TRUE(manager->LaunchLocalGame(exeB));
    // Pumps the host until both runs have left a marker and both games sit in the recent local
    // list.
    ASSERT_TRUE(host.PumpUntil([&] {
        return Markers(a).size() == 1 && Markers(b).size() == 1 && manager->GetListSize(GAME_LIST_RECENT_LOCAL) == 2;
    }));
    // The first marker line is the working folder and the rest are the arguments. Quotes group
    // "two words", but $( and backticks stay literal text.
    EXPECT_EQ(Markers(a)[0], (std::vector<std::string>{a, "-w", "800", "two words", "$(touch", "pwned);`id`"}));
    // A game with no command gets only its folder, with no empty argument.
    EXPECT_EQ(Markers(b)[0], (std::vector<std::string>{b}));
    EXPECT_FALSE(fs::exists(a + "/pwned"));
    LocalGameRecord after;
    ASSERT_TRUE(manager->GetLocalGame(exeA, after));
    // The stored playtime must fall between the stamps taken before the launch and after the runs.
    EXPECT_GE(after.playtime, before);
    EXPECT_LE(after.playtime, host.Now());
    EXPECT_NE(manager->FindLocalItem(GAME_LIST_RECENT_LOCAL, exeB), nullptr);
    EXPECT_TRUE(Reports(host.log).empty());  // local games are never reported
}

// Config as traced: the program exits with code 4 after 300 ms, leaving a child that lives 2100 ms
// in the same process group.
TEST_F(LaunchTest, PurchasedPlayTimeRunsUntilTheGroupEnds)
{
    // A launcher: it exits after 300 ms and leaves the game running 1.8 s more.
    const std::string folder = dir + "/Installed";
    Install(FAKE_GAME_PATH, folder, "game.bin", fs::perms::owner_read | fs::perms::owner_write);
    Configure(folder, "fakegame.conf", "sleep_ms=300\nchild_ms=2100\nexit=4\n");
    ASSERT_TRUE(manager->AddPurchaseGame(GAME_LIST_PURCHASED, InstalledGame(31, folder, GAME_STATUS_INSTALLED)));
    const int64_t before = host.Now();
    // Launched in status 3 by a path that did not set 7 first (a shortcut): it starts as played.
    ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 31));
    // The launch itself moves status 3 to ACTIVE and adds one recent entry, before any report
    // arrives.
    EXPECT_EQ(Status(31), GAME_STATUS_ACTIVE);
    EXPECT_EQ(host.log.count("AddRecentPurchase 31"), 1u);
    // One report at the start and one at the end make two.
    ASSERT_TRUE(host.PumpUntil([&] { return Reports(host.log).size() == 2; }));
    const auto reports = Reports(host.log);
    // Each report parses as word, user, id, start, duration. The first word is the
    // "ReportPlayTime" prefix.
    std::istringstream first(reports[0]), second(reports[1]);
    std::string word, user;
    int64_t id = 0, start = 0, duration = -1, start2 = 0, duration2 = -1;
    first >> word >> user >> id >> start >> duration;
    second >> word >> user >> id >> start2 >> duration2;
    EXPECT_EQ(user, "u1");
    EXPECT_EQ(id, 31);
    EXPECT_EQ(duration, 0);  // at the start
    EXPECT_GE(start, before);
    // The end report repeats the start time, so both reports describe one session.
    EXPECT_EQ(start2, start);
    // 2.1 s of the group's life in whole seconds, checked once a second; the
    // left child is reaped by whoever adopts it, which may take a moment more.
    EXPECT_GE(duration2, 2);
    // 2100 ms rounds to 2 whole seconds. The upper bound of 6 allows for the once-a-second check
    // plus the delay in reaping the orphaned child.
    EXPECT_LE(duration2, 6);
    PurchasedGameRecord r;
    manager->GetPurchaseGame(31, r);
    // The record's gameTime is the same start value that was reported.
    EXPECT_EQ(r.info.gameTime, start);
    // The client made the program executable for its owner.
    EXPECT_TRUE((fs::status(folder + "/game.bin").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

// Two launches of one ACTIVE game each get their own watch. Each watch reports start and end,
// giving 4 reports and 2 markers.
TEST_F(LaunchTest, RunningGameLaunchedAgainGetsASecondWatch)
{
    const std::string folder = dir + "/Twice";
    Install(FAKE_GAME_PATH, folder, "game.bin", fs::perms::owner_all);
    Configure(folder, "fakegame.conf", "sleep_ms=800\n");
    manager->AddPurchaseGame(GAME_LIST_PURCHASED, InstalledGame(5, folder, GAME_STATUS_ACTIVE));
    ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 5));
    ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 5));
    ASSERT_TRUE(host.PumpUntil([&] { return Reports(host.log).size() == 4; }));
    EXPECT_EQ(Markers(folder).size(), 2u);
    // A game in another status, or without its files, starts nothing.
    manager->AddPurchaseGame(GAME_LIST_PURCHASED, InstalledGame(6, folder, GAME_STATUS_DOWNLOADED));
    manager->AddPurchaseGame(GAME_LIST_PURCHASED, InstalledGame(7, dir + "/Nowhere", GAME_STATUS_ACTIVE));
    // A tile that exists returns true even though nothing starts. Only an unknown id, as with 8,
    // returns false.
    EXPECT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 6));
    EXPECT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 7));
    EXPECT_FALSE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 8));  // no tile
    // The wait gives a wrongly started program time to leave a marker or report before the counts
    // are checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host.Pump();
    EXPECT_EQ(Markers(folder).size(), 2u);
    EXPECT_EQ(Reports(host.log).size(), 4u);
}

TEST_F(LaunchTest, SetupCheckAfterTheSetupProgramEnds)
{
    struct Case {
        const char* name;
        bool writeReg, writeExe;
        const char* root;
        int32_t after;
    } cases[] = {
        {"both", true, true, "HKEY_LOCAL_MACHINE", GAME_STATUS_INSTALLED},
        {"user root", true, true, "HKEY_CURRENT_USER", GAME_STATUS_INSTALLED},
        {"no executable", true, false, "HKEY_LOCAL_MACHINE", GAME_STATUS_DOWNLOADED},
        {"no registry value", false, true, "HKEY_LOCAL_MACHINE", GAME_STATUS_DOWNLOADED},
    };
    // Ids 61 to 64, one per case, give each case its own record, download folder and install
    // folder.
    int64_t id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // The download folder follows the GID<id> layout and ends with a slash.
        const std::string download = dir + "/TvrDownload/GID" + std::to_string(id) + "/";
        const std::string install = dir + "/Install" + std::to_string(id);
        // The set-up program arrives without its execute bit, as a download does.
        Install(FAKE_SETUP_PATH, download, "setup.bin", fs::perms::owner_read | fs::perms::owner_write);
        // The backslash-separated key joins the root name to form regPath, for example
        // "HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Game61".
        const std::string key = "SOFTWARE\\Maker\\Game" + std::to_string(id);
        Configure(download, "fakesetup.conf",
                  "install_dir=" + install + "\nreg_root=" + c.root + "\nreg_key=" + key +
                      "\nreg_value=InstallPath\nexe_name=game.bin\nwrite_reg=" + (c.writeReg ? "1" : "0") +
                      "\nwrite_exe=" + (c.writeExe ? "1" : "0") + "\n");
        PurchasedGameRecord r = Purchased(id, GAME_STATUS_INSTALLING);
        std::strcpy(r.savepath, download.c_str());
        std::wcscpy(r.info.setupName, L"setup.bin");
        std::wcscpy(r.info.exeName, L"game.bin");
        std::wcscpy(r.info.regKey, L"InstallPath");
        const std::wstring path = Util::StringEncoding::fromUtf8(std::string(c.root) + "\\" + key);
        std::wcsncpy(r.info.regPath, path.c_str(), 512);
        manager->AddPurchaseGame(GAME_LIST_PURCHASED, r);
        ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, id));
        // Waits for any status other than INSTALLING, then checks which one the set-up check
        // chose.
        ASSERT_TRUE(host.PumpUntil([&] { return Status(id) != GAME_STATUS_INSTALLING; }));
        EXPECT_EQ(Status(id), c.after);
        PurchasedGameRecord after;
        manager->GetPurchaseGame(id, after);
        // installpath takes the install folder only when both the registry value and the program
        // exist. Otherwise it stays empty.
        EXPECT_EQ(std::string(after.installpath), c.after == GAME_STATUS_INSTALLED ? install : "");
    }
    EXPECT_TRUE(Reports(host.log).empty());  // set-up programs are not played
}

TEST_F(LaunchTest, SetupProgramsRunOnlyFromTheirFolder)
{
    // A set-up name that leaves the folder, lies in a folder below it or names
    // a link is not run; the game goes back to downloaded and the user is told,
    // as when the program is there but cannot be started.
    const std::string download = dir + "/dl/";
    // outside.bin lies one level above the download folder and is reached by the "../outside.bin"
    // case.
    Install(FAKE_GAME_PATH, dir, "outside.bin", fs::perms::owner_all);
    Install(FAKE_GAME_PATH, download, "inside.bin", fs::perms::owner_all);
    Install(FAKE_GAME_PATH, download + "setup/", "setup.bin", fs::perms::owner_all);
    // The link stays inside the folder but points at the outside program.
    fs::create_symlink(dir + "/outside.bin", download + "link.bin");
    // A file that exists but cannot be executed. It is the one case expected to give the other
    // tip.
    std::ofstream(download + "notaprogram.bin") << "neither an ELF file nor a script\n";
    const struct {
        const wchar_t* name;
        const char* tip;
    } cases[] = {
        {L"../outside.bin", "游戏 Game 的安装程序不在下载目录中,请重新下载."},
        {L"setup/setup.bin", "游戏 Game 的安装程序不在下载目录中,请重新下载."},
        {L"link.bin", "游戏 Game 的安装程序不在下载目录中,请重新下载."},
        {L"", "游戏 Game 的安装程序不在下载目录中,请重新下载."},
        {L".", "游戏 Game 的安装程序不在下载目录中,请重新下载."},
        {L"missing.bin", "游戏 Game 的安装程序不在下载目录中,请重新下载."},
        {L"notaprogram.bin", "游戏 Game 的安装程序无法启动,请重新下载."},
    };
    int64_t id = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(Util::StringEncoding::toUtf8(c.name));
        ++id;
        // Clearing the frame keeps tips from earlier cases out of this case's list.
        host.clearFrame();
        PurchasedGameRecord r = Purchased(id, GAME_STATUS_INSTALLING);
        std::strcpy(r.savepath, download.c_str());
        std::wcscpy(r.info.setupName, c.name);
        std::wcscpy(r.info.quickName, L"Game");
        manager->AddPurchaseGame(GAME_LIST_PURCHASED, r);
        ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, id));
        std::vector<std::string> tips;
        ASSERT_TRUE(host.PumpUntil([&] {
            tips.clear();
            for (const FrameMessage& m : host.frame())
                if (m.message == MainFrameMsg::WM_MAINFRAME_SHOW_TIP)
                    tips.push_back(Util::StringEncoding::toUtf8(m.text));
            // Waiting for both the tip and the status change covers whichever of the two arrives
            // last.
            return !tips.empty() && Status(id) != GAME_STATUS_INSTALLING;
        }));
        EXPECT_EQ(Status(id), GAME_STATUS_DOWNLOADED);
        // Exactly one tip per case. A second message, or the wrong one, fails here.
        EXPECT_EQ(tips, std::vector<std::string>{c.tip});
    }
    // The fake game leaves a marker whenever it runs, so empty folders show that no case started a
    // program.
    EXPECT_TRUE(Markers(dir).empty());
    EXPECT_TRUE(Markers(download).empty());
    EXPECT_TRUE(Markers(download + "setup/").empty());
}

TEST_F(LaunchTest, LogoutLeavesWatchesRunningAndUnloadStopsThem)
{
    const std::string folder = dir + "/Long";
    Install(FAKE_GAME_PATH, folder, "game.bin", fs::perms::owner_all);
    Configure(folder, "fakegame.conf", "sleep_ms=1500\n");
    manager->AddPurchaseGame(GAME_LIST_PURCHASED, InstalledGame(1, folder, GAME_STATUS_ACTIVE));
    ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 1));
    ASSERT_TRUE(host.PumpUntil([&] { return Reports(host.log).size() == 1 && Markers(folder).size() == 1; }));
    // Logout: the queue goes, the watch stays and reports the end.
    manager->ReleaseWorkers();
    EXPECT_FALSE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 1));
    ASSERT_TRUE(host.PumpUntil([&] { return Reports(host.log).size() == 2; }));

    // Unload while a game runs: the watch ends at once without a report; the game goes on.
    Configure(folder, "fakegame.conf", "sleep_ms=30000\n");
    // Init brings the queue back after the release, so the same manager can launch again.
    manager->Init();
    ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 1));
    // Report 3 is the second run's start report, and marker 2 shows that run is alive.
    ASSERT_TRUE(host.PumpUntil([&] { return Reports(host.log).size() == 3 && Markers(folder).size() == 2; }));
    pid_t game = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        // The text after the 7-character "marker-" prefix parses as the game's pid. A kill with
        // signal 0 only tests that the process still exists.
        if (name.rfind("marker-", 0) == 0 && ::kill(std::stoi(name.substr(7)), 0) == 0)
            game = std::stoi(name.substr(7));
    }
    ASSERT_GT(game, 0);
    const auto start = std::chrono::steady_clock::now();
    manager.reset();
    // The game sleeps 30 s, so finishing within 3 s shows the unload does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(::kill(game, 0), 0);
    // No end report is added for the watch cut off by the unload.
    EXPECT_EQ(Reports(host.log).size(), 3u);
    ::kill(game, SIGKILL);
    host.Pump();  // work posted by the gone manager does nothing
}

TEST(RegistryOperateTest, ReadRegValue)
{
    const std::string dir = MakeTempDir();
    const std::wstring folder = Util::StringEncoding::fromUtf8(dir);
    Platform::RegistryStore registry;
    // Value A exists only under the user root and value B only under the machine root. The cases
    // check which root names reach each one.
    registry.WriteString(Platform::RegistryRoot::CurrentUser, L"Software\\Maker\\A", L"Path", folder);
    registry.WriteString(Platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\B", L"Path", folder);
    registry.WriteString(Platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\B", L"File",
                         folder + L"/../" + std::wstring(L"nonexistent"));
    registry.WriteString(Platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\B", L"Long",
                         L"/" + std::wstring(254, L'x'));
    registry.WriteString(Platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\B", L"Fits",
                         folder + L"/" + std::wstring(253 - folder.size(), L'.').replace(0, 1, L"/"));
    registry.WriteDword(Platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\B", L"Number", 5);
    struct Case {
        std::wstring path, value;
        bool read;
    } cases[] = {
        {L"HKEY_CURRENT_USER\\Software\\Maker\\A", L"Path", true},
        {L"\\HKEY_CURRENT_USER\\Software\\Maker\\A", L"Path", true},
        {L"HKEY_CURRENT_USER\\SOFTWARE\\MAKER\\A", L"Path", true},  // key names compare without case
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\B", L"Path", true},
        {L"HKLM\\SOFTWARE\\Maker\\B", L"Path", true},  // any other root name is the machine root
        {L"Whatever\\SOFTWARE\\Maker\\B", L"Path", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Maker\\B", L"Path", false},  // one view, no rewrite
        {L"hkey_current_user\\Software\\Maker\\A", L"Path", false},  // root names are case-sensitive
        {L"HKEY_CLASSES_ROOT\\SOFTWARE\\Maker\\B", L"Path", false},
        {L"HKEY_USERS\\SOFTWARE\\Maker\\B", L"Path", false},
        {L"HKEY_CURRENT_CONFIG\\SOFTWARE\\Maker\\B", L"Path", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\B", L"File", false},    // not an existing folder
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\B", L"Long", false},    // 255 characters: beyond the buffer
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\B", L"Number", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\B", L"Missing", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\C", L"Path", false},
        {L"", L"Path", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\B", L"", false},
    };
    for (const Case& c : cases) {
        // The sentinel is replaced only on success. The loop compares out only for cases that
        // expect a read.
        std::wstring out = L"untouched";
        EXPECT_EQ(CRegistryOperate().ReadRegValue(c.path, c.value, out), c.read)
            << Util::StringEncoding::toUtf8(c.path) << " " << Util::StringEncoding::toUtf8(c.value);
        if (c.read)
            EXPECT_EQ(out, folder);
    }
    // Removes the folder that MakeTempDir created at the start of the test.
    std::system(("rm -rf " + dir).c_str());
}
