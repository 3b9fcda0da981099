// The statistics record against the development platform server.
#include "setup/SetupLog.h"

#include "DevServerEnvironment.h"
#include "util/Settings.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

// Registered during static initialisation, so gtest sets the server environment up before any test
// runs.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

void UseRegistrationHost(const std::string& host) {
    servertest::g_server->writeClientSettings({{"RegistrationHost", host}});
    // Reloaded after the write so that the new host takes effect for the next post.
    Util::Settings::Reload();
}

Json::Value LastRecord() {
    const Json::Value sent = servertest::g_server->requests("/api/push.do");
    // With no request yet this gives a null value, whose fields then read as empty strings.
    if (sent.empty())
        return Json::Value();
    const std::string body = sent[sent.size() - 1]["body"].asString();
    Json::Value record;
    // rfind from position 0 checks only the prefix: the body must start with json=, which
    // substr(5) then strips.
    EXPECT_EQ(body.rfind("json=", 0), 0u) << body;
    Json::Reader().parse(body.substr(5), record);
    return record;
}

TEST(SetupLog, SendsValidJsonOverHttpsAndHttp) {
    // Quotes, a backslash and non-ASCII text check that the name is escaped into valid JSON and
    // comes back unchanged.
    const std::string name = "Tolvaren \"beta\" \\ 安装包";
    for (const std::string& host : {servertest::g_server->httpsBase(), servertest::g_server->httpBase()}) {
        SCOPED_TRACE(host);
        UseRegistrationHost(host);
        // Cleared for each host so that the last recorded request is this host's.
        servertest::g_server->clearRequests();
        const std::string reply = setup::PostSetupLog(setup::SetupLogBody(name));
        EXPECT_NE(reply.find("\"code\":200"), std::string::npos) << reply;
        const Json::Value record = LastRecord();
        EXPECT_EQ(record["cmd"].asString(), "setup_log");
        EXPECT_EQ(record["data"]["package_name"].asString(), name);
    }
}

TEST(SetupLog, FailuresGiveAnEmptyReply) {
    UseRegistrationHost(servertest::g_server->httpsBase());
    const std::string body = setup::SetupLogBody("x");
    // A redirect from HTTPS to HTTP is not followed.
    ASSERT_TRUE(servertest::g_server->armFault("/api/push.do", "tohttp"));
    EXPECT_EQ(setup::PostSetupLog(body), "");
    // A reply past the cap.
    ASSERT_TRUE(servertest::g_server->armFault("/api/push.do", "huge:200000"));
    EXPECT_EQ(setup::PostSetupLog(body), "");
    ASSERT_TRUE(servertest::g_server->armFault("/api/push.do", "status:500"));
    EXPECT_EQ(setup::PostSetupLog(body), "");
    // A port with no listener, so the connection itself fails.
    UseRegistrationHost("https://127.0.0.1:" + std::to_string(servertest::ClosedPort()));
    EXPECT_EQ(setup::PostSetupLog(body), "");
    // With no host set, the post also gives an empty reply.
    UseRegistrationHost("");
    EXPECT_EQ(setup::PostSetupLog(body), "");
}

}  // namespace
