// The development platform's demo games (--demo-games) and its chat push route
// without a chat server: game data made at the first start and reused by later
// ones, a damaged game made again, nothing seeded by default, and the refusals.
#include "DevPlatformProcess.h"
#include "WaitUntil.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The info section of a seed file: what its info hash covers.
std::string InfoSection(const std::string& seed) {
    const auto at = seed.find("4:info");
    return at == std::string::npos ? std::string() : seed.substr(at);
}

class DemoGamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvr-demogames.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        data = pattern;
    }
    void TearDown() override {
        server.stop();
        std::error_code ec;
        fs::remove_all(data, ec);
    }
    bool start(const std::vector<std::string>& args = {"--demo-games", "small"}) {
        devplatform::DevPlatformProcess::Options options;
        options.dataDir = data;
        options.extraArgs = args;
        return server.start(options);
    }
    httplib::Result get(const std::string& target) {
        httplib::Client client("127.0.0.1", server.httpPort());
        client.set_read_timeout(20);
        return client.Get(target);
    }
    httplib::Result post(const std::string& target, const std::string& body) {
        httplib::Client client("127.0.0.1", server.httpPort());
        client.set_read_timeout(30);
        return client.Post(target, body, "application/json");
    }

    std::string data;
    devplatform::DevPlatformProcess server;
};

TEST_F(DemoGamesTest, FirstStartMakesTheGamesAndLaterStartsReuseThem) {
    ASSERT_TRUE(start()) << server.lastError();
    const fs::path games = fs::path(data) / "games";
    for (int id : {101, 103, 104, 105}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(fs::exists(games / (std::to_string(id) + ".torrent")));
        auto seed = get("/__dev/seeds/" + std::to_string(id) + ".torrent");
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->status, 200);
    }
    EXPECT_FALSE(fs::exists(games / "102")) << "the big game is only in the full set";
    // The game with a set-up program carries it, executable.
    const fs::path setup = games / "101/starsea_setup.exe";
    ASSERT_TRUE(fs::exists(setup));
    EXPECT_NE(fs::status(setup).permissions() & fs::perms::owner_exec, fs::perms::none);

    const auto cachedTime = fs::last_write_time(games / "103.torrent");
    const auto dataTime = fs::last_write_time(games / "103/PixelGarden/garden.exe");
    const std::string firstSeed = get("/__dev/seeds/103.torrent")->body;
    server.stop();

    ASSERT_TRUE(start()) << server.lastError();
    EXPECT_EQ(fs::last_write_time(games / "103.torrent"), cachedTime) << "hashed once, not again";
    EXPECT_EQ(fs::last_write_time(games / "103/PixelGarden/garden.exe"), dataTime) << "game data reused";
    auto again = get("/__dev/seeds/103.torrent");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->status, 200);
    EXPECT_FALSE(InfoSection(firstSeed).empty());
    EXPECT_EQ(InfoSection(again->body), InfoSection(firstSeed)) << "the same game, the same info hash";
}

// The demo games write what they say into the log the run names
// (TVR_DEMO_GAMES_LOG), never onto the terminal of the client that starts them.
TEST_F(DemoGamesTest, TheGamesSpeakIntoTheirLogNotTheTerminal) {
    ASSERT_TRUE(start()) << server.lastError();
    server.stop();
    const fs::path games = fs::path(data) / "games";
    const fs::path log = fs::path(data) / "demo-games.log";
    const fs::path out = fs::path(data) / "terminal.txt";
    const std::string env = "XDG_CONFIG_HOME='" + data + "/config' TVR_DEMO_GAMES_LOG='" + log.string() + "' ";

    // The set-up program installs the game beside itself.
    ASSERT_EQ(std::system((env + "sh '" + (games / "101/starsea_setup.exe").string() + "' >'" + out.string() +
                           "' 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_NE(ReadFile(log).find("Star Sea Expedition is set up in"), std::string::npos) << ReadFile(log);

    // A game says it runs, then ends when it is told to.
    const fs::path game = games / "101/StarSea/starsea.exe";
    ASSERT_TRUE(fs::exists(game));
    ASSERT_EQ(std::system((env + "sh -c 'sh \"$0\" & pid=$!; "
                                 "for i in $(seq 1 300); do grep -q running \"$1\" 2>/dev/null && break; sleep 0.1; done; "
                                 "kill $pid; wait $pid' '" +
                           game.string() + "' '" + log.string() + "' >'" + out.string() + "' 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_NE(ReadFile(log).find("Star Sea Expedition is running (pid "), std::string::npos) << ReadFile(log);

    // Ended just as it says it runs, it still ends in order (0, not 143): its
    // log is a FIFO nobody reads, so the game waits in the log's open while it
    // is told to end.
    const fs::path fifo = fs::path(data) / "demo-games.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TVR_DEMO_GAMES_LOG", fifo.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl("/bin/sh", "sh", game.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    const bool waiting = tvrtest::WaitUntil([&] { return ReadFile(wchan) == "wait_for_partner"; },
                                            std::chrono::seconds(30), std::chrono::milliseconds(10));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(waiting) << "the game never waited in its log's open";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // Without the setting nothing is said anywhere, and the game still runs.
    fs::remove(log);
    ASSERT_EQ(std::system(("XDG_CONFIG_HOME='" + data + "/config' sh '" + (games / "101/starsea_setup.exe").string() +
                           "' >'" + out.string() + "' 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(DemoGamesTest, DamagedGameIsMadeAgain) {
    ASSERT_TRUE(start()) << server.lastError();
    const fs::path part = fs::path(data) / "games/104/SnowHunter/data/file1.bin";
    ASSERT_TRUE(fs::exists(part));
    const auto size = fs::file_size(part);
    server.stop();

    fs::resize_file(part, size / 2);
    ASSERT_TRUE(start()) << server.lastError() << " (a damaged game must not keep the platform from seeding)";
    EXPECT_EQ(fs::file_size(part), size);
    auto seed = get("/__dev/seeds/104.torrent");
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->status, 200);
}

TEST_F(DemoGamesTest, WithoutTheOptionNothingIsSeeded) {
    ASSERT_TRUE(start({})) << server.lastError();
    auto list = get("/__dev/seeds");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->body, R"({"games":[]})");
    auto seed = get("/__dev/seeds/103.torrent");
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->status, 404);
    EXPECT_FALSE(fs::exists(fs::path(data) / "games"));
}

TEST_F(DemoGamesTest, UnknownGameSetIsRefused) {
    EXPECT_FALSE(start({"--demo-games", "most"}));
}

TEST_F(DemoGamesTest, ChatPushWithoutAChatServerSaysWhy) {
    ASSERT_TRUE(start({})) << server.lastError();
    struct Case {
        const char* chatJson;  // nullptr: no file
        const char* reason;    // part of the error text
    };
    const Case cases[] = {
        {nullptr, "chat.json is missing"},
        {"[1,2]", "not a JSON object"},
        {R"({"port":5222})", "lacks the sender"},
        // A port nothing listens on (the platform's own HTTP port is taken and not XMPP).
        {"", "chat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const fs::path file = fs::path(data) / "chat.json";
        if (!c.chatJson)
            fs::remove(file);
        else if (*c.chatJson)
            std::ofstream(file) << c.chatJson;
        else
            std::ofstream(file) << R"({"host":"localhost","port":)" << server.httpPort()
                                << R"(,"sender":"platform","password":"x"})";
        auto res = post("/__dev/chat/send", R"({"text":"hello"})");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_NE(res->body.find(c.reason), std::string::npos) << res->body;
        EXPECT_NE(res->body.find("\"sent\":false"), std::string::npos) << res->body;
    }
}

}  // namespace
