#pragma once
// One development platform server for a whole test program (target
// TvrDevServerTestSupport). Register the environment once per program:
//
//   const auto* const g_environment =
//       ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);
//
// and reach the server through servertest::g_server from the tests.
#include "DevPlatformProcess.h"
#include "LoopbackPort.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace servertest {

// The program's server: set from the environment's SetUp to its TearDown,
// null otherwise. Used from the test thread.
inline devplatform::DevPlatformProcess* g_server = nullptr;

// Starts the server before the first test and writes the client settings (with
// the test CA) before any code under test reads them; stops it after the last.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_server = new devplatform::DevPlatformProcess();
        ASSERT_TRUE(g_server->start()) << g_server->lastError();
        ASSERT_TRUE(g_server->writeClientSettings());
    }
    void TearDown() override {
        delete g_server;
        g_server = nullptr;
    }
};

inline std::string Http(const std::string& target) { return g_server->httpBase() + target; }
inline std::string Https(const std::string& target) { return g_server->httpsBase() + target; }

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort() { return tvrtest::UnusedLoopbackPort(); }

}  // namespace servertest
