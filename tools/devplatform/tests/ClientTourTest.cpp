// The run command's tour, walked by a user: scripts/run-platform.sh brings up
// the platform, and the real TVR program of the build starts as scripts/run.sh
// starts it (the run's settings.ini beside it, the client's own manifest of
// plug-ins) on Qt's offscreen platform, with one plug-in more: the tour driver
// (TourDriverPlugin.cpp), which types and clicks in the client's real windows
// on the test's word. The demo user signs in, downloads the smallest purchased
// demo game from its tile, sets its install folder, starts it from its tile,
// ends it, and its play time reaches the platform; a chat message the platform
// pushes shows as a notice.
// Pictures of the login window, the main frame and the game's tile go to the
// grab folder.
#include "LoopbackPort.h"
#include "RunPlatformScript.h"
#include "WaitUntil.h"

#include <httplib.h>
#include <json/json.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStepLimit = std::chrono::seconds(60);
// The smallest purchased demo game: its id, name on the tile, folder and program.
constexpr int kGameId = 103;
constexpr const char* kGameName = "Pixel Garden";
constexpr const char* kGameFolder = "PixelGarden";
constexpr const char* kGameProgram = "garden.exe";
// The demo game with a set-up program.
constexpr const char* kSetupGameName = "星海远征";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string GrabFolder() {
    const char* dir = std::getenv("TVR_GRAB_DIR");
    const std::string folder = dir ? dir : (fs::temp_directory_path() / "tvr-grabs").string();
    fs::create_directories(folder);
    return folder;
}

int PortOf(const std::string& url) {
    const auto colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

// Polls pred every 100 ms until it holds or limit passes.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds limit = kStepLimit) {
    return tvrtest::WaitUntil(pred, limit, std::chrono::milliseconds(100));
}

// The processes whose command line holds needle.
std::vector<pid_t> ProcessesWith(const std::string& needle) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = ReadFile(entry.path() / "cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find(needle) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// The real client in a program folder of its own: TVR copied (its folder is
// where it finds its manifest and settings), everything else of the build's
// program folder linked in, the run's settings.ini beside it and the manifest
// with the tour driver added; HOME and the XDG folders in the run's folder.
class ClientRun {
public:
    explicit ClientRun(const devplatform::RunPlatformScript& platform) {
        std::string pattern = (fs::temp_directory_path() / "tvr-tour-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        const std::string bin = std::getenv("TVR_BIN_DIR");
        fs::create_directories(this->bin());
        for (const auto& entry : fs::directory_iterator(bin)) {
            const std::string name = entry.path().filename();
            if (name != "TVR" && name != "TvrPlugin.xml" && name != "settings.ini")
                fs::create_symlink(entry.path(), this->bin() + "/" + name);
        }
        fs::copy_file(bin + "/TVR", this->bin() + "/TVR");
        fs::create_symlink(TVR_TOUR_DRIVER, this->bin() + "/" + fs::path(TVR_TOUR_DRIVER).filename().string());
        // The client's manifest, with the driver as the last plug-in.
        std::string manifest = ReadFile(bin + "/TvrPlugin.xml");
        const std::string driver = "        <item type=\"dll\" name=\"App_TourDriver\"><![CDATA[" +
                                   fs::path(TVR_TOUR_DRIVER).filename().string() + "]]></item>\n";
        manifest.insert(manifest.find("    </appplugin>"), driver);
        std::ofstream(this->bin() + "/TvrPlugin.xml") << manifest;
        // The run command copies the run's settings beside the program. A free
        // BitTorrent port of its own, so that test programs running at once do
        // not meet on the default one.
        std::ofstream(this->bin() + "/settings.ini")
            << ReadFile(platform.settingsFile()) << "BtListenPort=" << tvrtest::UnusedLoopbackPort() << "\n";
        for (const char* dir : {"/home", "/run", "/tour"}) fs::create_directories(m_root + dir);
        fs::permissions(m_root + "/run", fs::perms::owner_all);
        std::ofstream(tourDir() + "/commands");
    }
    ~ClientRun() {
        stop(std::chrono::seconds(20));
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    std::string bin() const { return m_root + "/bin"; }
    std::string home() const { return m_root + "/home"; }
    std::string tourDir() const { return m_root + "/tour"; }
    std::string logDir() const { return home() + "/.local/state/tolvaren/Log"; }
    std::string output() const { return ReadFile(m_root + "/tvr.out"); }

    void start() {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        env["HOME"] = home();
        env["XDG_DATA_HOME"] = home() + "/.local/share";
        env["XDG_CONFIG_HOME"] = home() + "/.config";
        env["XDG_CACHE_HOME"] = home() + "/.cache";
        env["XDG_STATE_HOME"] = home() + "/.local/state";
        env["XDG_RUNTIME_DIR"] = m_root + "/run";
        // Offscreen, unless the test runs on an X server (client_tour_x11_tests).
        if (env["QT_QPA_PLATFORM"] != "xcb" || env["DISPLAY"].empty()) env["QT_QPA_PLATFORM"] = "offscreen";
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        env["TVR_TOUR_DIR"] = tourDir();
        std::vector<std::string> envText;
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& s : envText) envp.push_back(s.data());
        envp.push_back(nullptr);
        const std::string program = bin() + "/TVR";
        const std::string out = m_root + "/tvr.out";
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
    }
    // Ends the client and starts it again on the same home; the driver's
    // command count begins anew.
    bool restart(std::chrono::seconds limit) {
        const bool ended = stop(limit);
        std::ofstream(tourDir() + "/commands", std::ios::trunc);
        std::ofstream(tourDir() + "/answers", std::ios::trunc);
        m_asked = 0;
        start();
        return ended;
    }
    bool running() {
        int status = 0;
        return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
    }
    // SIGTERM, as a desktop session's end does; true when it ended within limit.
    bool stop(std::chrono::seconds limit) {
        if (m_pid <= 0) return true;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const bool ended = WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_status = status;
        m_pid = -1;
        return ended;
    }
    // The exit code of the last stop, -1 when a signal ended the client.
    int exitCode() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

    // Hands the driver a command (fields joined by tabs) and waits for its
    // answer: "ok <detail>" or "fail <reason>".
    std::string ask(const std::vector<std::string>& fields) {
        std::string line;
        for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
        std::ofstream(tourDir() + "/commands", std::ios::app) << line << "\n";
        const std::string prefix = std::to_string(++m_asked) + " ";
        std::string answer;
        WaitUntil([&] {
            std::istringstream lines(ReadFile(tourDir() + "/answers"));
            for (std::string l; std::getline(lines, l);)
                if (l.rfind(prefix, 0) == 0) answer = l.substr(prefix.size());
            return !answer.empty() || !running();
        });
        return answer.empty() ? "fail no answer (client running: " + std::to_string(running()) + ")" : answer;
    }
    // Asks again until the answer holds needle; the last answer.
    std::string askUntil(const std::vector<std::string>& fields, const std::string& needle,
                         std::chrono::seconds limit = kStepLimit) {
        std::string answer;
        WaitUntil([&] { return (answer = ask(fields)).find(needle) != std::string::npos || !running(); }, limit);
        return answer;
    }
    // The client's log files, all in one.
    std::string logs() const {
        std::string all;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logDir(), ec))
            all += "== " + entry.path().filename().string() + "\n" + ReadFile(entry.path().string());
        return all;
    }

private:
    std::string m_root;
    pid_t m_pid = -1;
    int m_asked = 0;
    int m_status = 0;
};

bool Ok(const std::string& answer) { return answer.rfind("ok", 0) == 0; }

// Every file of the platform's copy of the game, byte for byte, in folder.
::testing::AssertionResult SameFiles(const fs::path& source, const fs::path& folder) {
    size_t files = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(source, ec)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const fs::path copy = folder / fs::relative(entry.path(), source);
        if (!fs::exists(copy)) return ::testing::AssertionFailure() << copy << " is missing";
        if (ReadFile(copy.string()) != ReadFile(entry.path().string()))
            return ::testing::AssertionFailure() << copy << " differs";
    }
    if (files == 0) return ::testing::AssertionFailure() << "no files in " << source;
    return ::testing::AssertionSuccess();
}

class ClientTour : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform = new devplatform::RunPlatformScript;
        platformUp = platform->start("small");
        if (!platformUp) FAIL() << platform->lastError();
    }
    static void TearDownTestSuite() {
        delete platform;
        platform = nullptr;
    }

    // The platform's log of requests to path.
    Json::Value Requests(const std::string& path) {
        httplib::Client http("127.0.0.1", PortOf(platform->env("HTTP_URL")));
        auto reply = http.Get("/__dev/requests?path=" + path);
        Json::Value out;
        if (reply && reply->status == 200) Json::Reader().parse(reply->body, out);
        return out["requests"];
    }

    // Has the platform push a chat message to the demo user, over HTTPS with
    // the platform's own authority trusted; the platform's reply.
    httplib::Result PushChat(const std::string& text) {
        httplib::SSLClient https("127.0.0.1", PortOf(platform->env("HTTPS_URL")));
        https.set_ca_cert_path(platform->env("CA_FILE").c_str());
        https.enable_server_certificate_verification(true);
        return https.Post("/__dev/chat/send", "{\"text\":\"" + text + "\"}", "application/json");
    }

    // Starts the game from its tile (installed: "启动"), sees it run, ends it
    // after more than a second (play time counts whole seconds), and sees its
    // start and then its play time reported to the platform.
    void PlayFromTile(ClientRun& client, const std::string& name, int gameId, const std::string& program,
                      const std::string& grab) {
        std::string answer;
        ASSERT_TRUE(Ok(answer = client.ask({"tileclick", name, "GameItemPurchase_opt"}))) << answer;
        std::vector<pid_t> game;
        ASSERT_TRUE(WaitUntil([&] { return !(game = ProcessesWith(program)).empty(); }))
            << "the game did not start: " << program << "\n" << client.logs();
        EXPECT_TRUE(Ok(answer = client.ask({"tilegrab", name, grab}))) << answer;
        auto reports = [&] {
            std::vector<Json::Value> out;
            for (const Json::Value& r : Requests("/cms/mygame/gameTime.json")) {
                Json::Value body;
                if (Json::Reader().parse(r["body"].asString(), body) && body["input"]["gameID"].asInt() == gameId)
                    out.push_back(body["input"]);
            }
            return out;
        };
        EXPECT_TRUE(WaitUntil([&] { return !reports().empty(); })) << "the game's start was not reported";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (pid_t pid : game) ::kill(pid, SIGTERM);
        EXPECT_TRUE(WaitUntil([&] {
            const auto all = reports();
            return all.size() >= 2 && all.back()["gameTimeSum"].asInt() >= 1;
        })) << "the play time did not reach the platform\n" << client.logs();
    }

    static devplatform::RunPlatformScript* platform;
    static bool platformUp;
};

devplatform::RunPlatformScript* ClientTour::platform = nullptr;
bool ClientTour::platformUp = false;

// A start and an orderly exit say what happened, once: the client ends with 0
// (under the sanitizers also: nothing leaks, also on an X server, where the
// window system's OpenGL driver is loaded: client_tour_x11_tests), leaves no
// empty log file (each start left about eight, most of them empty) and writes
// no error line.
TEST_F(ClientTour, AStartAndAnOrderlyExitLeaveOnlyWhatHappenedInTheLog) {
    ASSERT_TRUE(platform && platformUp) << "the platform did not start";
    ClientRun client(*platform);
    client.start();
    const std::string answer = client.askUntil({"probe", "TvrMainFrame", "unloginname"}, "visible=1");
    ASSERT_NE(answer.find("visible=1"), std::string::npos) << "no main frame: " << answer << "\n" << client.output();
    ASSERT_TRUE(client.stop(kStepLimit)) << "the client did not end on SIGTERM";
    EXPECT_EQ(client.exitCode(), 0) << client.output();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(client.logDir(), ec)) {
        const std::string text = ReadFile(entry.path().string());
        EXPECT_FALSE(text.empty()) << entry.path().filename() << " is empty";
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.find(" ERR "), std::string::npos) << entry.path().filename() << ": " << line;
    }
}

TEST_F(ClientTour, DemoUserSignsInDownloadsAndPlaysAGameAndGetsANotice) {
    ASSERT_TRUE(platform && platformUp) << "the platform did not start";
    ClientRun client(*platform);
    client.start();
    const std::string grabs = GrabFolder();
    auto failWith = [&](const std::string& what) {
        return what + "\n-- client output (tail):\n" +
               client.output().substr(client.output().size() > 4000 ? client.output().size() - 4000 : 0) +
               "\n-- client logs:\n" + client.logs();
    };

    // --- the frame's "登录" opens the login window; type the demo account and press its login button
    std::string answer = client.askUntil({"probe", "TvrMainFrame", "unloginname"}, "visible=1 enabled=1 text=登录");
    ASSERT_NE(answer.find("visible=1"), std::string::npos) << failWith("no main frame: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"click", "TvrMainFrame", "unloginname"}))) << answer;
    answer = client.askUntil({"probe", "LoginFrameWnd", "Btnlogin"}, "visible=1");
    ASSERT_NE(answer.find("visible=1"), std::string::npos) << failWith("no login window: " + answer);
    EXPECT_TRUE(Ok(client.ask({"grab", "LoginFrameWnd", grabs + "/tour-login.png"})));
    ASSERT_TRUE(Ok(answer = client.ask({"type", "LoginFrameWnd", "Editusername", platform->env("DEMO_USER")})))
        << answer;
    ASSERT_TRUE(Ok(answer = client.ask({"type", "LoginFrameWnd", "Editpassword", platform->env("DEMO_PASSWORD")})))
        << answer;
    ASSERT_TRUE(Ok(answer = client.ask({"click", "LoginFrameWnd", "Btnlogin"}))) << answer;

    // --- the main frame shows the signed-in user and "my games"
    // The frame shows the demo account's nickname.
    answer = client.askUntil({"probe", "TvrMainFrame", "loginname"}, "visible=1 enabled=1 text=演示玩家");
    ASSERT_NE(answer.find("text=演示玩家"), std::string::npos) << failWith("not signed in: " + answer);
    EXPECT_TRUE(Ok(client.ask({"grab", "TvrMainFrame", grabs + "/tour-mainframe-signedin.png"})));
    EXPECT_NE(client.ask({"probe", "TvrMainFrame", "mygameopt"}).find("text=我的游戏"), std::string::npos);
    ASSERT_TRUE(Ok(answer = client.ask({"click", "TvrMainFrame", "mygameopt"}))) << answer;
    // The game area with its tabs shows once the click has been handled.
    answer = client.askUntil({"probe", "TvrMainFrame", "purchaseopt"}, "visible=1 enabled=1");
    ASSERT_NE(answer.find("visible=1 enabled=1"), std::string::npos) << failWith("no game area: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"click", "TvrMainFrame", "purchaseopt"}))) << answer;
    answer = client.askUntil({"tile", kGameName}, "ok");
    ASSERT_TRUE(Ok(answer)) << failWith("the game's tile is not shown: " + answer);
    EXPECT_TRUE(Ok(client.ask({"grab", "TvrMainFrame", grabs + "/tour-mainframe-mygames.png"})));
    EXPECT_TRUE(Ok(answer = client.ask({"tilegrab", kGameName, grabs + "/tour-tile-before.png"}))) << answer;

    // --- its tile downloads it, byte for byte as the platform has it
    ASSERT_TRUE(Ok(answer = client.ask({"tileclick", kGameName, "GameItemPurchase_opt"}))) << answer;
    EXPECT_TRUE(Ok(answer = client.ask({"tilegrab", kGameName, grabs + "/tour-tile-downloading.png"}))) << answer;
    const fs::path source = fs::path(platform->runDir()) / "devplatform-data/games" / std::to_string(kGameId) / kGameFolder;
    const fs::path target =
        fs::path(client.home()) / "Games/Tolvaren/TvrDownload/demo" / ("GID" + std::to_string(kGameId)) / kGameFolder;
    EXPECT_TRUE(WaitUntil([&] { return bool(SameFiles(source, target)); })) << failWith(SameFiles(source, target).message());
    // The tile leaves its download panel (only the name shows) once the download is done.
    EXPECT_TRUE(WaitUntil([&] { return (answer = client.ask({"tile", kGameName})) == std::string("ok =") + kGameName; }))
        << failWith("tile after the download: " + answer);
    EXPECT_TRUE(Ok(answer = client.ask({"tilegrab", kGameName, grabs + "/tour-tile-downloaded.png"}))) << answer;

    // --- the game has no set-up program: its tile's "安装" asks where it is installed;
    // the user picks its program in the download folder and saves
    ASSERT_TRUE(Ok(answer = client.ask({"tileclick", kGameName, "GameItemPurchase_opt"}))) << answer;
    answer = client.askUntil({"probe", "InstallMyGame", "btnchoosepath"}, "visible=1");
    ASSERT_NE(answer.find("visible=1"), std::string::npos) << failWith("no install-location dialog: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"click", "InstallMyGame", "btnchoosepath"}))) << answer;
    const std::string program = (target / kGameProgram).string();
    answer = client.askUntil({"choosefile", program}, "ok");
    ASSERT_TRUE(Ok(answer)) << failWith("no file dialog: " + answer);
    answer = client.askUntil({"probe", "InstallMyGame", "editgamepath"}, "text=" + program);
    ASSERT_NE(answer.find(program), std::string::npos) << answer;
    EXPECT_TRUE(Ok(client.ask({"grab", "InstallMyGame", grabs + "/tour-install-location.png"})));
    ASSERT_TRUE(Ok(answer = client.ask({"click", "InstallMyGame", "btnsave"}))) << answer;
    answer = client.askUntil({"probe", "InstallMyGame", "btnsave"}, "fail no window");
    EXPECT_NE(answer.find("no window"), std::string::npos) << "the dialog stays open: " << answer;
    EXPECT_TRUE(Ok(answer = client.ask({"tilegrab", kGameName, grabs + "/tour-tile-installed.png"}))) << answer;

    // --- its tile starts it; the game runs until it is ended; its play time is reported
    const std::string playing = grabs + "/tour-tile-playing.png";
    PlayFromTile(client, kGameName, kGameId, program, playing);

    // --- the game with a set-up program (101): its seed is the set-up program;
    // "安装" runs it, it installs the game and notes the folder in the client's
    // registry, and the game starts from its tile
    ASSERT_TRUE(Ok(answer = client.ask({"tileclick", kSetupGameName, "GameItemPurchase_opt"}))) << answer;
    const fs::path setupDownload = fs::path(client.home()) / "Games/Tolvaren/TvrDownload/demo/GID101";
    const fs::path setupSource = fs::path(platform->runDir()) / "devplatform-data/games/101";
    EXPECT_TRUE(WaitUntil([&] { return bool(SameFiles(setupSource, setupDownload)); }))
        << failWith(SameFiles(setupSource, setupDownload).message());
    EXPECT_TRUE(WaitUntil([&] { return (answer = client.ask({"tile", kSetupGameName})) == std::string("ok =") + kSetupGameName; }))
        << failWith("tile after the download: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"tileclick", kSetupGameName, "GameItemPurchase_opt"}))) << answer;
    const fs::path installed = setupDownload / "StarSea";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(installed / "starsea.exe"); })) << failWith("the set-up did not run");
    // The set-up program writes the game's files first and its registry entry
    // after them: wait for the entry itself.
    const std::string entry = "[Software\\Tolvaren\\StarSea]\n\"StarSea\"=sz:\"" + installed.string() + "\"";
    std::string registry;
    EXPECT_TRUE(WaitUntil([&] {
        registry = ReadFile(client.home() + "/.config/tolvaren/registry/HKEY_CURRENT_USER.txt");
        return registry.find(entry) != std::string::npos;
    })) << failWith("no registry entry for the installed game:\n" + registry);
    // Installed once the client has read the set-up's result: its tile starts the game.
    std::vector<pid_t> setupGame;
    EXPECT_TRUE(WaitUntil([&] {
        client.ask({"tileclick", kSetupGameName, "GameItemPurchase_opt"});
        return !(setupGame = ProcessesWith((installed / "starsea.exe").string())).empty();
    })) << failWith("the installed game does not start from its tile");
    for (pid_t pid : setupGame) ::kill(pid, SIGTERM);
    EXPECT_TRUE(Ok(answer = client.ask({"tilegrab", kSetupGameName, grabs + "/tour-tile-setup-game.png"}))) << answer;

    // --- a chat message the platform pushes reaches the signed-in user as a notice
    const std::string text = "Tour message " + std::to_string(::getpid());
    auto sent = PushChat(text);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << sent->body;
    answer = client.askUntil({"texts", "RemindWnd"}, text);
    EXPECT_NE(answer.find(text), std::string::npos) << failWith("the chat message did not reach the client: " + answer);
    EXPECT_TRUE(Ok(client.ask({"grab", "RemindWnd", grabs + "/tour-chat-notice.png"})));

    // --- the next start signs in by itself (the login window's automatic login
    // was on) and shows the games again, the installed one ready to start
    ASSERT_TRUE(client.restart(kStepLimit * 2)) << "the client did not end on SIGTERM";
    answer = client.askUntil({"probe", "TvrMainFrame", "loginname"}, "visible=1 enabled=1 text=演示玩家");
    ASSERT_NE(answer.find("text=演示玩家"), std::string::npos) << failWith("no automatic login: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"click", "TvrMainFrame", "mygameopt"}))) << answer;
    // The game area with its tabs shows once the click has been handled.
    answer = client.askUntil({"probe", "TvrMainFrame", "purchaseopt"}, "visible=1 enabled=1");
    ASSERT_NE(answer.find("visible=1 enabled=1"), std::string::npos) << failWith("no game area: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"click", "TvrMainFrame", "purchaseopt"}))) << answer;
    answer = client.askUntil({"tile", kGameName}, "ok");
    EXPECT_TRUE(Ok(answer)) << failWith("the game's tile is not shown after the automatic login: " + answer);
    EXPECT_TRUE(Ok(answer = client.ask({"tilegrab", kGameName, grabs + "/tour-tile-next-start.png"}))) << answer;

    EXPECT_TRUE(client.stop(kStepLimit * 2)) << "the client did not end on SIGTERM";
}

// FIFOs nobody writes in place of the user's stores: the message store, the
// game store and the user's settings file. No open waits on them: the client
// starts, signs in and shows a pushed message, which lands in a new message
// store (the FIFO kept aside beside it).
TEST_F(ClientTour, FifosInPlaceOfTheUsersStoresHoldNothingUp) {
    ASSERT_TRUE(platform && platformUp) << "the platform did not start";
    ClientRun client(*platform);
    const fs::path userFolder = fs::path(client.home()) / ".local/share/tolvaren/Users" / platform->env("DEMO_USER");
    const fs::path configFolder = fs::path(client.home()) / ".config/tolvaren";
    fs::create_directories(userFolder);
    fs::create_directories(configFolder);
    for (const fs::path& fifo : {userFolder / "MyMessage.xml", userFolder / "GameData.db", configFolder / "settings.ini"})
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    client.start();
    auto failWith = [&](const std::string& what) { return what + "\n-- client logs:\n" + client.logs(); };

    std::string answer = client.askUntil({"probe", "TvrMainFrame", "unloginname"}, "visible=1 enabled=1 text=登录");
    ASSERT_NE(answer.find("visible=1"), std::string::npos) << failWith("no main frame: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"click", "TvrMainFrame", "unloginname"}))) << answer;
    answer = client.askUntil({"probe", "LoginFrameWnd", "Btnlogin"}, "visible=1");
    ASSERT_NE(answer.find("visible=1"), std::string::npos) << failWith("no login window: " + answer);
    ASSERT_TRUE(Ok(answer = client.ask({"type", "LoginFrameWnd", "Editusername", platform->env("DEMO_USER")})));
    ASSERT_TRUE(Ok(answer = client.ask({"type", "LoginFrameWnd", "Editpassword", platform->env("DEMO_PASSWORD")})));
    ASSERT_TRUE(Ok(answer = client.ask({"click", "LoginFrameWnd", "Btnlogin"}))) << answer;
    answer = client.askUntil({"probe", "TvrMainFrame", "loginname"}, "visible=1 enabled=1 text=演示玩家");
    ASSERT_NE(answer.find("text=演示玩家"), std::string::npos) << failWith("not signed in: " + answer);

    const std::string text = "Past the FIFO " + std::to_string(::getpid());
    auto sent = PushChat(text);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << sent->body;
    answer = client.askUntil({"texts", "RemindWnd"}, text);
    EXPECT_NE(answer.find(text), std::string::npos) << failWith("the pushed message was not shown: " + answer);
    EXPECT_TRUE(Ok(client.ask({"grab", "RemindWnd", GrabFolder() + "/fifo-stores-notice.png"})));

    // The message store is a new file holding the message; the FIFO is aside.
    EXPECT_TRUE(WaitUntil([&] {
        return fs::is_regular_file(userFolder / "MyMessage.xml") &&
               ReadFile((userFolder / "MyMessage.xml").string()).find(text) != std::string::npos;
    })) << failWith("the message did not land in a new store");
    size_t fifosAside = 0;
    for (const auto& entry : fs::directory_iterator(userFolder))
        fifosAside += entry.path().extension() == ".bad" && fs::is_fifo(fs::symlink_status(entry.path()));
    EXPECT_EQ(fifosAside, 2u) << "the message store's and the game store's FIFOs are kept aside";
    EXPECT_TRUE(fs::is_fifo(configFolder / "settings.ini")) << "the settings file is only read, never moved";
    EXPECT_TRUE(client.stop(kStepLimit * 2)) << "the client did not end on SIGTERM";
}

}  // namespace
