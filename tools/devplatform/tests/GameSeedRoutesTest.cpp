// The seed route of purchased games.
#include "DevPlatformProcess.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

TEST(GameSeedRoutesTest, SeedForAValidSessionOnly)
{
    devplatform::DevPlatformProcess server;
    ASSERT_TRUE(server.start()) << server.lastError();
    std::filesystem::create_directories(server.dataDir() + "/seeds");
    // The seed holds a NUL byte at index 35, and the explicit length 40 keeps the "tail" after it,
    // so the 200 case checks that the route sends the file byte for byte rather than stopping at
    // the first zero.
    const std::string seed("d8:announce4:test4:infod4:name1:xee\0tail", 40);
    std::ofstream(server.dataDir() + "/seeds/4242.torrent", std::ios::binary) << seed;

    httplib::SSLClient client("127.0.0.1", server.httpsPort());
    client.set_ca_cert_path(server.caFile().c_str());
    client.enable_server_certificate_verification(true);
    struct Case {
        std::string query;
        int status;
    } cases[] = {
        {"game_id=4242&sid=demo-session-10001", 200},
        {"game_id=4242&sid=forged", 401},
        {"game_id=4242", 401},
        {"game_id=4243&sid=demo-session-10001", 404},
        {"game_id=..%2F4242&sid=demo-session-10001", 404},
        {"game_id=04242&sid=demo-session-10001", 404},
        {"sid=demo-session-10001", 404},
    };
    // Each case checks a status: a forged or missing sid gives 401, an unknown game 404, and
    // "..%2F4242" and "04242" must not reach the file named 4242 either; a missing game_id gives
    // 404.
    for (const Case& c : cases) {
        auto res = client.Get("/user/game/download.do?" + c.query);
        // A missing response means the connection failed, so the loop stops there instead of
        // reading a null result.
        ASSERT_TRUE(res) << c.query;
        EXPECT_EQ(res->status, c.status) << c.query;
        if (c.status == 200) {
            EXPECT_EQ(res->body, seed);
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/x-bittorrent");
        }
    }
}
