// The download core's process-wide manager made, destroyed and made again, and
// a network plug-in loaded after it that signs in over HTTPS, against the
// development platform on loopback. The manager keeps the HTTP engine's library
// loaded, so the engines made later share that library's state with the first
// ones: its libcurl and OpenSSL set-up (torn down when the last engine goes and
// made again), its trust store and its copy of the settings.
//
// Each test runs platforms of its own. Every new platform has a CA file of its
// own in a folder of its own, as a deployment whose settings change while the
// client runs.
#include "ClientRuntime.h"
#include "DevPlatformProcess.h"
#include "IDownloadTaskManager.h"
#include "TaskEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace {

using nettest::ClientRuntime;

std::unique_ptr<devplatform::DevPlatformProcess> StartPlatform() {
    auto server = std::make_unique<devplatform::DevPlatformProcess>();
    if (!server->start()) {
        ADD_FAILURE() << server->lastError();
        return nullptr;
    }
    EXPECT_TRUE(server->writeClientSettings());
    return server;
}

// A picture downloaded over HTTPS into memory, as the login window fetches its
// captcha, through the process-wide manager. Empty when it completed, else what
// happened.
std::string FetchOverHttps(const devplatform::DevPlatformProcess& server, const std::string& name) {
    auto manager = fd::DownloadManagerFactory::getDownloadManager();
    if (!manager)
        return "no manager";
    dltest::TaskEvents events(manager);
    const std::string address = server.httpsBase() + "/files/pic/" + name + ".png";
    uint32_t id = 0;
    if (manager->createDownloadTask(0, address.c_str(), "", 0, &id, "", -1) != 0)
        return "not created";
    if (manager->startTask(id, 1) != 0)
        return "not started";
    const bool ended = dltest::TaskEvents::pollUntil(
        [&] { return events.has(dltest::Kind::Completed, id) || events.has(dltest::Kind::Error, id); });
    if (!ended)
        return "no ending";
    if (events.has(dltest::Kind::Error, id)) {
        const auto task = events.first(dltest::Kind::Error, id).task;
        return "failed: " + std::to_string(task ? task->mErrorCode.load() : 0) + "/" +
               std::to_string(task ? task->mErrorSubCode.load() : 0);
    }
    return std::string();
}

// The network plug-in loaded now signs the demo account in. Empty on success,
// else the runtime's log.
std::string LoginOverHttps(devplatform::DevPlatformProcess& server) {
    auto rt = std::make_unique<ClientRuntime>();
    if (!rt->net)
        return "no network plug-in";
    if (rt->net->Login("demo", "demo123") != 0)
        return "login refused";
    const bool ended = rt->runUntil([&] {
        return std::any_of(rt->log.begin(), rt->log.end(),
                           [](const std::string& l) { return l == "101/205" || l.rfind("101/206", 0) == 0; });
    });
    if (!ended || !rt->logged("101/205"))
        return ::testing::PrintToString(rt->log);
    // The account service was asked over HTTPS, on this platform.
    const Json::Value sent = server.requests("/sso/gettoken");
    if (sent.empty() || sent[sent.size() - 1]["scheme"].asString() != "https")
        return "the token request did not reach this platform over HTTPS";
    return std::string();
}

// No engine lives between the rounds, so libcurl's global clean-up runs fully
// each time the manager goes; the next engine sets libcurl up again.
TEST(PlatformChange, AManagerMadeAgainLeavesHttpsWorkingForEveryEngine) {
    auto server = StartPlatform();
    ASSERT_TRUE(server);
    for (const char* round : {"first", "again", "third"})
        EXPECT_EQ(FetchOverHttps(*server, round), "") << round;
    EXPECT_EQ(LoginOverHttps(*server), "");
    EXPECT_EQ(FetchOverHttps(*server, "after-login"), "");
}

// The platform is replaced between two lives of the manager: the settings now
// name the second platform's hosts and CA file. The manager made again and the
// network plug-in loaded later both trust the second platform.
TEST(PlatformChange, ASecondPlatformIsTrustedByEnginesMadeAfterTheChange) {
    auto first = StartPlatform();
    ASSERT_TRUE(first);
    ASSERT_EQ(FetchOverHttps(*first, "first"), "");
    ASSERT_EQ(LoginOverHttps(*first), "");
    first.reset();  // its CA file goes with its folder

    auto second = StartPlatform();
    ASSERT_TRUE(second);
    EXPECT_EQ(FetchOverHttps(*second, "second"), "");
    EXPECT_EQ(LoginOverHttps(*second), "");
}

}  // namespace
