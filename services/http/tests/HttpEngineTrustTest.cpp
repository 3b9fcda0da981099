// HTTPS without the test CA in the settings: the server's certificate is not
// trusted, and the engine refuses the transfer (verification is never off).
#include "DevPlatformProcess.h"
#include "EngineRecorder.h"
#include "IHttpEngine.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

namespace {

TEST(HttpEngineTrust, UnknownCertificateAuthorityIsRefused) {
    devplatform::DevPlatformProcess server;
    ASSERT_TRUE(server.start()) << server.lastError();
    ASSERT_TRUE(server.writeClientSettings({{"CaFile", ""}}));

    auto engine = httpengine::HttpEngineFactory::createHttpEngine();
    enginetest::EngineRecorder recorder(*engine);
    engine->Start();
    unsigned int id = 1;
    ASSERT_EQ(0, engine->Request(&id, (server.httpsBase() + "/__dev/echo").c_str(), nullptr, httpengine::HM_GET,
                                 nullptr, nullptr));
    ASSERT_TRUE(recorder.waitReleased(1));
    EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder.ending(1).code);
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, recorder.ending(1).subCode);
    EXPECT_EQ(0u, recorder.count("write", 1));
    EXPECT_TRUE(server.requests("/__dev/echo").empty()) << "no request went over the untrusted connection";

    // Plain HTTP to the same server works.
    id = 2;
    ASSERT_EQ(0, engine->Request(&id, (server.httpBase() + "/__dev/echo").c_str(), nullptr, httpengine::HM_GET,
                                 nullptr, nullptr));
    ASSERT_TRUE(recorder.waitReleased(2));
    EXPECT_EQ(0, recorder.ending(2).code);
    engine->Stop();
}

}  // namespace
