// The run command's platform without the client window: scripts/run-platform.sh
// brings up the development platform, its demo games' swarm and the chat server,
// and each peer answers as the client needs it to: the platform over HTTP and
// HTTPS (trusted through the CA named in the written settings), the demo games'
// seed files, a whole download of the smallest game through the download-manager
// plug-in, the demo account's chat login and a message the platform pushes to it.
// Ending the script ends every server.
#include "LoopbackPort.h"
#include "PluginHarness.h"
#include "RunPlatformScript.h"
#include "OpenSslTls.h"

#include <httplib.h>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace dlmgrtest;

namespace {

// The smallest demo game, and where the platform keeps its content.
constexpr int kSmallestGame = 103;
const char* const kSmallestFolder = "PixelGarden";

using devplatform::PortOf;
using devplatform::ReadWholeFile;

// The platform as scripts/run-platform.sh runs it, for the whole test program.
using Platform = devplatform::RunPlatformScript;

Platform* g_platform = nullptr;

class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_platform = new Platform;
        ASSERT_TRUE(g_platform->start("small")) << g_platform->lastError();
        // The client's settings as the run command writes them, with a free
        // BitTorrent port for the download manager of this test program.
        const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
        fs::create_directories(config);
        std::ofstream(config / "settings.ini") << ReadWholeFile(g_platform->settingsFile())
                                               << "BtListenPort=" << tvrtest::UnusedLoopbackPort() << "\n";
    }
    void TearDown() override {
        delete g_platform;
        g_platform = nullptr;
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

class WholePlatformTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(g_platform, nullptr); }
    Platform& platform() { return *g_platform; }
    std::string env(const std::string& key) { return platform().env(key); }

    // The settings the client reads, as a map.
    std::map<std::string, std::string> settings() { return platform().settings(); }
    std::unique_ptr<httplib::SSLClient> https(bool trustTheCa = true) {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", PortOf(env("HTTPS_URL")));
        if (trustTheCa)
            client->set_ca_cert_path(settings()["CaFile"].c_str());
        client->enable_server_certificate_verification(true);
        client->set_read_timeout(20);
        return client;
    }
};

TEST_F(WholePlatformTest, EveryHostSettingIsThePlatformsHttpsAddress) {
    auto values = settings();
    for (const char* key : {"StoreHost", "RegistrationHost", "InterfaceHost", "TradeHost", "AccountHost",
                            "UserCenterHost"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(values[key], env("HTTPS_URL"));
    }
    EXPECT_EQ(values["FaqPageAddress"].rfind(env("HTTPS_URL") + "/", 0), 0u);
    EXPECT_EQ(values["IMServerHost"], "localhost:" + std::to_string(platform().imPort()));
    EXPECT_TRUE(fs::exists(values["CaFile"]));
    EXPECT_EQ(values["BtPeerDiscovery"], "0");
    EXPECT_EQ(values["PasswordKey"].size(), 16u);
}

TEST_F(WholePlatformTest, PlatformAnswersOverHttpAndHttps) {
    httplib::Client http("127.0.0.1", PortOf(env("HTTP_URL")));
    auto plain = http.Get("/");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    auto secure = https()->Get("/");
    ASSERT_TRUE(secure) << "HTTPS with the CA of the settings: " << httplib::to_string(secure.error());
    EXPECT_EQ(secure->status, 200);
    EXPECT_EQ(secure->body, plain->body) << "the same store page on both";
    // Without the platform's CA the certificate is not trusted.
    auto stranger = https(false)->Get("/");
    EXPECT_FALSE(stranger);
}

TEST_F(WholePlatformTest, SeedRouteHandsOutTheSmallDemoGames) {
    auto list = https()->Get("/__dev/seeds");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);
    for (int id : {101, 103, 104, 105})
        EXPECT_NE(list->body.find("\"game_id\":" + std::to_string(id)), std::string::npos) << id;
    EXPECT_EQ(list->body.find("\"game_id\":102"), std::string::npos) << "the big game is not made in the small set";

    auto seed = https()->Get("/__dev/seeds/103.torrent");
    ASSERT_TRUE(seed);
    ASSERT_EQ(seed->status, 200);
    EXPECT_EQ(seed->get_header_value("Content-Type"), "application/x-bittorrent");
    const std::string announce = env("TRACKER_URL");
    EXPECT_EQ(seed->body.rfind("d8:announce" + std::to_string(announce.size()) + ":" + announce + "4:info", 0), 0u)
        << "announces to this run's tracker";
    EXPECT_EQ(seed->body, ReadWholeFile(platform().runDir() + "/devplatform-data/seeds/103.torrent"));

    auto missing = https()->Get("/__dev/seeds/102.torrent");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // The client's seed route, where the platform has it, hands out the same file.
    auto route = https()->Get("/user/game/download.do?game_id=103&sid=demo-session-10001");
    ASSERT_TRUE(route);
    if (route->status == 404 && route->body.find("no such route") != std::string::npos)
        GTEST_LOG_(INFO) << "the platform has no seed route /user/game/download.do yet";
    else
        EXPECT_EQ(route->body, seed->body);
}

// Both engines of the download-manager plug-in download the smallest game
// from the platform's seeder, byte for byte, its program still executable.
TEST_F(WholePlatformTest, SmallestGameDownloadsThroughTheDownloadManager) {
    auto seed = https()->Get("/__dev/seeds/" + std::to_string(kSmallestGame) + ".torrent");
    ASSERT_TRUE(seed);
    ASSERT_EQ(seed->status, 200);
    const std::string root = makeTempRoot("wholeplatform-dl");
    ASSERT_FALSE(root.empty());
    const std::string seedFile = root + "/103.torrent";
    std::ofstream(seedFile, std::ios::binary) << seed->body;
    const fs::path source = fs::path(platform().runDir()) / "devplatform-data/games/103" / kSmallestFolder;

    const struct {
        int engine;
        const char* name;
    } engines[] = {{DOWNLOAD_ENGINE_BT, "BitTorrent"}, {DOWNLOAD_ENGINE_XLDL, "vendor"}};
    for (const auto& e : engines) {
        SCOPED_TRACE(e.name);
        const std::string folder = root + "/TvrDownload/demo/" + e.name + "/GID103/";
        PluginHarness harness;
        ASSERT_TRUE(harness.load());
        ASSERT_TRUE(harness.mgr->Start(e.engine));
        harness.mgr->AddCommand(command(DOWNLOAD_CMD_ADD, seedFile, folder));
        EXPECT_TRUE(harness.listener.waitFor(
            seedFile, [](const Report& r) { return r.status == DOWNLOAD_STATUS_FINISHED; }, std::chrono::seconds(30)))
            << "the demo game was not downloaded from the platform's seeder";
        harness.unload();

        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            const fs::path copy = fs::path(folder) / kSmallestFolder / fs::relative(entry.path(), source);
            SCOPED_TRACE(copy.string());
            ASSERT_TRUE(fs::exists(copy));
            EXPECT_TRUE(ReadWholeFile(copy.string()) == ReadWholeFile(entry.path().string())) << "content differs";
            struct stat sourceMode {}, copyMode {};
            ASSERT_EQ(::stat(entry.path().c_str(), &sourceMode), 0);
            ASSERT_EQ(::stat(copy.c_str(), &copyMode), 0);
            EXPECT_EQ(sourceMode.st_mode & S_IXUSR, copyMode.st_mode & S_IXUSR);
        }
        EXPECT_GE(files, 2u) << "a program and its data";
        EXPECT_TRUE(fs::exists(fs::path(folder) / kSmallestFolder / "garden.exe"));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// The demo account's side of a chat: logs in like the chat plug-in does
// (PLAIN over TLS, the server checked against the CA of the settings) and
// collects what it is sent.
class DemoChat : public gloox::ConnectionListener, public gloox::MessageHandler {
public:
    DemoChat(int port, const std::string& caFile, const std::string& password)
        : m_client(gloox::JID("demo@localhost/tvrnet"), password, port) {
        m_client.setTls(gloox::TLSRequired);
        m_client.setCACerts({caFile});
        auto* tls = new OpenSslTls(&m_client, "localhost");  // the client owns it
        tls->setCACerts({caFile});
        m_client.setEncryptionImpl(tls);
        m_client.setSASLMechanisms(gloox::SaslMechPlain);
        m_client.setCompression(false);
        m_client.registerConnectionListener(this);
        m_client.registerMessageHandler(this);
    }
    ~DemoChat() override {
        m_client.removeMessageHandler(this);
        m_client.disconnect();
    }
    // Pumps the stream until pred holds, the stream ends or limit passes.
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred() && !disconnected && std::chrono::steady_clock::now() < deadline)
            if (m_client.recv(100 * 1000) != gloox::ConnNoError)
                break;
        return pred();
    }
    bool login() {
        if (!m_client.connect(false))
            return false;
        return pumpUntil([this] { return connected; });
    }

    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError e) override {
        disconnected = true;
        reason = e;
    }
    bool onTLSConnect(const gloox::CertInfo& info) override { return info.status == gloox::CertOk; }
    void handleMessage(const gloox::Message& msg, gloox::MessageSession*) override {
        if (!msg.body().empty())
            received.emplace_back(msg.from().bare(), msg.body());
    }

    bool connected = false;
    bool disconnected = false;
    gloox::ConnectionError reason = gloox::ConnNoError;
    std::vector<std::pair<std::string, std::string>> received;  // (sender, body)

private:
    gloox::Client m_client;
};

TEST_F(WholePlatformTest, DemoAccountLogsInToChatAndGetsThePlatformsMessages) {
    auto push = [&](const std::string& text) {
        auto sent = https()->Post("/__dev/chat/send", "{\"text\":\"" + text + "\"}", "application/json");
        ASSERT_TRUE(sent);
        ASSERT_EQ(sent->status, 200) << sent->body;
        EXPECT_NE(sent->body.find("\"to\":\"demo@localhost\""), std::string::npos) << sent->body;
    };
    // One while the demo user is away (kept for the next login), one while signed in.
    const std::string away = "While you were away " + std::to_string(::getpid());
    const std::string now = "Your game is ready " + std::to_string(::getpid());
    push(away);

    DemoChat chat(platform().imPort(), settings()["CaFile"], env("DEMO_CHAT_PASSWORD"));
    ASSERT_TRUE(chat.login()) << "the demo account's chat login failed (error " << chat.reason << ")";
    push(now);
    ASSERT_TRUE(chat.pumpUntil([&] { return chat.received.size() >= 2; }))
        << "messages received: " << chat.received.size();
    std::vector<std::string> bodies;
    for (const auto& [from, body] : chat.received) {
        EXPECT_EQ(from, "platform@localhost");
        bodies.push_back(body);
    }
    // As notices the client's tray reads: "<type>##<title>##<text>##".
    EXPECT_EQ(bodies, (std::vector<std::string>{"0##开发平台##" + away + "##", "0##开发平台##" + now + "##"}));

    // Type, title and link as asked; a raw body as it is.
    const size_t before = chat.received.size();
    for (const char* request : {R"({"type":1,"title":"News","text":"Sale","link":"https://127.0.0.1/sale"})",
                                R"({"raw":"2##Pick##Try it##"})"}) {
        auto sent = https()->Post("/__dev/chat/send", request, "application/json");
        ASSERT_TRUE(sent);
        ASSERT_EQ(sent->status, 200) << sent->body;
    }
    ASSERT_TRUE(chat.pumpUntil([&] { return chat.received.size() >= before + 2; }));
    EXPECT_EQ(chat.received[before].second, "1##News##Sale##0##https://127.0.0.1/sale");
    EXPECT_EQ(chat.received[before + 1].second, "2##Pick##Try it##");

    // Requests the platform cannot carry out are refused with a reason.
    auto badName = https()->Post("/__dev/chat/send", R"({"to":"demo@elsewhere"})", "application/json");
    ASSERT_TRUE(badName);
    EXPECT_EQ(badName->status, 400);
    auto notJson = https()->Post("/__dev/chat/send", "{not json", "application/json");
    ASSERT_TRUE(notJson);
    EXPECT_EQ(notJson->status, 400);
}

TEST_F(WholePlatformTest, WrongChatPasswordIsRefused) {
    DemoChat chat(platform().imPort(), settings()["CaFile"], "not-the-password");
    EXPECT_FALSE(chat.login());
    EXPECT_EQ(chat.reason, gloox::ConnAuthenticationFailed);
}

// Last: ending the script (as run.sh does when the client ends) ends every server.
TEST_F(WholePlatformTest, EndingTheScriptStopsEveryServer) {
    const int ports[] = {PortOf(env("HTTP_URL")), PortOf(env("HTTPS_URL")), PortOf(env("TRACKER_URL")),
                         platform().imPort()};
    for (int port : ports)
        ASSERT_TRUE(tvrtest::AcceptsOnLoopback(port)) << port;
    ASSERT_TRUE(platform().stop()) << "the script did not end on SIGTERM";
    // Generous: the chat server ends in its own time on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int port : ports) {
        while (tvrtest::AcceptsOnLoopback(port) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(tvrtest::AcceptsOnLoopback(port)) << "still listening on " << port;
    }
    EXPECT_FALSE(fs::exists(platform().runDir() + "/platform.ready"));
}

}  // namespace
