#pragma once
// A gtest fixture whose suite shares one development platform server, started
// before the suite's first test and stopped after its last: the start is paid
// once a suite, and each test still sees a server of its suite alone. Derive
// the suite's fixture from it:
//
//   class StorePages : public devplatform::DevPlatformSuite {};
//   TEST_F(StorePages, ...) { auto res = Http().Get("/cart"); ... server->httpsPort() ... }
//
// Header only: the test links devplatform_testsupport and cpp-httplib
// (PkgConfig::CPPHTTPLIB). Test thread only.
#include "DevPlatformProcess.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace devplatform {

class DevPlatformSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new DevPlatformProcess();
        ASSERT_TRUE(server->start()) << server->lastError();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // A plain HTTP client of the server; the read timeout leaves room for a
    // slow answer under the sanitizers.
    httplib::Client Http() {
        httplib::Client client("127.0.0.1", server->httpPort());
        client.set_read_timeout(30);
        return client;
    }

    // The running suite's server; null outside a suite.
    static inline DevPlatformProcess* server = nullptr;
};

}  // namespace devplatform
