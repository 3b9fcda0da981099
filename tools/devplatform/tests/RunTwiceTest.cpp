// The run command a second time: scripts/run-platform.sh started again in the
// run folder of an earlier start, as scripts/run.sh's second run does.
//  - While the first one runs, a second start (and a second run.sh) says so and
//    ends, leaving the first one's folder, logs, settings and servers alone.
//  - After the first one ended, the next start recognises what the first one
//    issued (login tokens, user sessions, devices), its demo games' tracker is
//    where the seeds a client holds announce to, and the chat accounts still
//    sign in.
#include "LoopbackPort.h"
#include "RunPlatformScript.h"
#include "WaitUntil.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using devplatform::RunPlatformScript;

// md5("demo123"), the demo account's password as the client sends it.
constexpr const char* kDemoPasswordMd5 = "62cc2d8b4bf2d8728120d052163a77df";

using devplatform::PortOf;
using devplatform::ReadWholeFile;

Json::Value ParseJson(const std::string& text) {
    Json::Value out;
    std::istringstream in(text);
    Json::CharReaderBuilder reader;
    std::string errors;
    Json::parseFromStream(reader, in, &out, &errors);
    return out;
}

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// The platform of one start, over HTTP (the same routes as HTTPS).
class PlatformClient {
public:
    explicit PlatformClient(const RunPlatformScript& platform) : m_http("127.0.0.1", PortOf(platform.env("HTTP_URL"))) {
        m_http.set_read_timeout(20);
    }
    // The three login tokens of the demo account's password login.
    Json::Value tokens() {
        auto res = m_http.Get(std::string("/sso/gettoken?v=2&username=demo@tolvaren.local&password=") + kDemoPasswordMd5);
        if (!res)
            return Json::Value();
        return ParseJson(res->body)["data"];
    }
    // POST /api/push.do {"cmd":cmd,"data":data}: the answer (null when none).
    Json::Value push(const std::string& cmd, const Json::Value& data) {
        Json::Value record;
        record["cmd"] = cmd;
        record["data"] = data;
        auto res = m_http.Post("/api/push.do", "json=" + Compact(record), "application/x-www-form-urlencoded");
        return res ? ParseJson(res->body) : Json::Value();
    }
    int get(const std::string& path) {
        auto res = m_http.Get(path);
        return res ? res->status : 0;
    }
    std::string body(const std::string& path) {
        auto res = m_http.Get(path);
        return res ? res->body : std::string();
    }
    int sendChat(const std::string& text) {
        auto res = m_http.Post("/__dev/chat/send", "{\"text\":\"" + text + "\"}", "application/json");
        return res ? res->status : 0;
    }

private:
    httplib::Client m_http;
};

class RunTwiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tvr-runtwice-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_options.runDir = m_root + "/platform";
        m_options.imPort = tvrtest::UnusedLoopbackPort();
        m_options.trackerPort = tvrtest::UnusedLoopbackPort();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    std::string run(const std::string& name) const { return m_options.runDir + "/" + name; }

    std::string m_root;
    RunPlatformScript::Options m_options;
};

TEST_F(RunTwiceTest, SecondStartWhileOneRunsSaysSoAndLeavesTheFirstAlone) {
    RunPlatformScript first;
    ASSERT_TRUE(first.start("small", m_options)) << first.lastError();
    const std::string info = ReadWholeFile(run("devplatform.info"));
    const std::string settings = ReadWholeFile(run("settings.ini"));
    const std::string env = ReadWholeFile(run("platform.env"));
    const std::string log = ReadWholeFile(run("logs/devplatform.log"));
    const std::string lock = ReadWholeFile(run("platform.lock"));
    ASSERT_FALSE(info.empty());
    ASSERT_FALSE(log.empty());

    // Same folder and ports, and the same folder on other ports: both refused.
    RunPlatformScript::Options otherPorts = m_options;
    otherPorts.imPort = tvrtest::UnusedLoopbackPort();
    otherPorts.trackerPort = tvrtest::UnusedLoopbackPort();
    for (const auto& options : {m_options, otherPorts}) {
        RunPlatformScript second;
        EXPECT_FALSE(second.start("small", options)) << "a second platform started in a running one's folder";
        EXPECT_NE(second.lastError().find("runs already"), std::string::npos) << second.lastError();
    }

    EXPECT_EQ(ReadWholeFile(run("devplatform.info")), info);
    EXPECT_EQ(ReadWholeFile(run("settings.ini")), settings);
    EXPECT_EQ(ReadWholeFile(run("platform.env")), env);
    EXPECT_EQ(ReadWholeFile(run("platform.lock")), lock);
    EXPECT_EQ(ReadWholeFile(run("logs/devplatform.log")).compare(0, log.size(), log), 0) << "the first one's log was cut";
    EXPECT_TRUE(fs::exists(run("platform.ready")));
    PlatformClient client(first);
    EXPECT_EQ(client.get("/"), 200) << "the first platform stopped answering";
    EXPECT_TRUE(tvrtest::AcceptsOnLoopback(first.imPort()));

    // A second start in a folder of its own, on ports the first one holds.
    RunPlatformScript::Options taken;
    taken.runDir = m_root + "/elsewhere";
    taken.imPort = first.imPort();
    taken.trackerPort = tvrtest::UnusedLoopbackPort();
    RunPlatformScript clash;
    EXPECT_FALSE(clash.start("small", taken));
    EXPECT_NE(clash.lastError().find("port " + std::to_string(first.imPort()) + " of 127.0.0.1 is in use"),
              std::string::npos)
        << clash.lastError();
    EXPECT_EQ(client.get("/"), 200);
}

// Ctrl+C in the run command's terminal stops the servers (they are in the
// terminal's foreground group; the script, run.sh's background job, is not):
// the script ends with 0 and does not report them as failed.
TEST_F(RunTwiceTest, CtrlCInTheTerminalEndsThePlatformQuietly) {
    RunPlatformScript platform;
    ASSERT_TRUE(platform.start("small", m_options)) << platform.lastError();
    EXPECT_EQ(platform.interruptServers(), 0) << platform.output();
    const std::string said = platform.output();
    EXPECT_EQ(said.find("ended"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(run("platform.ready")));
}

// scripts/run.sh checks its build folder's lock before anything else: the
// running one's build, settings and logs are not touched.
TEST_F(RunTwiceTest, SecondRunCommandSaysSoAndChangesNothing) {
    const std::string build = m_root + "/build";
    fs::create_directories(build);
    const int held = ::open((build + "/run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::write(held, "4242\n", 5), 5);

    const std::string out = m_root + "/run.out";
    const std::string command = "TVR_RUN_BUILD='" + build + "' bash '" + std::getenv("TVR_SOURCE_DIR") +
                                "/scripts/run.sh' >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = ReadWholeFile(out);
    EXPECT_NE(said.find("runs already (run.sh process 4242)"), std::string::npos) << said;
    EXPECT_NE(said.find("退出"), std::string::npos) << "says how to end the running one: " << said;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(build))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"run.lock"});
    EXPECT_EQ(ReadWholeFile(build + "/run.lock"), "4242\n");
    ::close(held);
}

TEST_F(RunTwiceTest, NextStartKeepsLoginsTrackerAndChatAccounts) {
    Json::Value tokens, sid, uuid;
    std::string tracker, seed;
    {
        RunPlatformScript first;
        ASSERT_TRUE(first.start("small", m_options)) << first.lastError();
        PlatformClient client(first);
        tokens = client.tokens();
        ASSERT_TRUE(tokens.isMember("tkinf58217")) << Compact(tokens);
        sid = client.push("login", tokens)["data"]["sid"];
        ASSERT_TRUE(sid.isString());
        Json::Value device;
        device["sn"] = "runtwice-serial";
        device["public_key"] = "key";
        uuid = client.push("check_device", device)["data"]["uuid"];
        ASSERT_FALSE(uuid.asString().empty());
        tracker = first.env("TRACKER_URL");
        EXPECT_EQ(PortOf(tracker), m_options.trackerPort);
        seed = client.body("/__dev/seeds/103.torrent");
        ASSERT_FALSE(seed.empty());
        ASSERT_TRUE(first.stop());
    }

    RunPlatformScript next;
    ASSERT_TRUE(next.start("small", m_options)) << next.lastError();
    PlatformClient client(next);
    // The saved login of the first run signs in: same tokens, same session.
    const Json::Value login = client.push("login", tokens);
    EXPECT_EQ(login["code"].asInt(), 200) << Compact(login);
    EXPECT_EQ(login["data"]["sid"], sid);
    Json::Value info;
    info["sid"] = sid;
    EXPECT_EQ(client.push("device_info", info)["code"].asInt(), 200);
    Json::Value device;
    device["sn"] = "runtwice-serial";
    const Json::Value known = client.push("check_device", device)["data"];
    EXPECT_EQ(known["uuid"], uuid);
    EXPECT_EQ(known["need_key"].asString(), "");
    // Tokens nobody issued are still refused.
    Json::Value forged = tokens;
    forged["tkinf58217"] = "0000";
    EXPECT_EQ(client.push("login", forged)["code"].asInt(), 500);

    // The seed a client kept from the first run announces to this run's tracker.
    EXPECT_EQ(next.env("TRACKER_URL"), tracker);
    EXPECT_EQ(client.body("/__dev/seeds/103.torrent"), seed);
    EXPECT_TRUE(tvrtest::AcceptsOnLoopback(PortOf(tracker)));

    // The platform's chat account signs in again and reaches the demo account.
    EXPECT_EQ(client.sendChat("second run"), 200);
    struct stat mode {};
    ASSERT_EQ(::stat(run("devplatform-data/issued.json").c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u) << "login tokens are readable by others";
}

}  // namespace
