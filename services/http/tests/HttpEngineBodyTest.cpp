// Response bodies as the engine hands them on: compressed ones decoded, asked
// for or not, cut or false ones failed; and announced lengths past 32 bits.
// Against a server of the test's own on 127.0.0.1.
#include "BodyDecoder.h"
#include "EncodingServer.h"
#include "EngineFixture.h"
#include "IHttpEngine.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <string>

using httpengine::BodyDecoder;
using tvrtest::EncodingServer;

namespace {

class HttpEngineBodyTest : public enginetest::EngineFixture {
protected:
    static void SetUpTestSuite() {
        server = new EncodingServer;
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Runs a GET of the server's target; acceptEncoding, when given, is the
    // request's own Accept-Encoding header.
    void Run(unsigned int id, const std::string& target, const char* acceptEncoding) {
        recorder->onStartedHook = [this, acceptEncoding](unsigned int started) {
            if (acceptEncoding)
                engine->SetRequestOption(started, httpengine::RO_HEADERS, "Accept-Encoding", acceptEncoding,
                                         static_cast<const char*>(nullptr));
        };
        unsigned int requestId = id;
        const std::string url = server->url(target);
        ASSERT_EQ(httpengine::HE_OK,
                  engine->Request(&requestId, url.c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr));
        ASSERT_TRUE(recorder->waitReleased(id)) << target;
    }

    static EncodingServer* server;
};

EncodingServer* HttpEngineBodyTest::server = nullptr;

constexpr size_t kBodyBytes = 300000;

// Unasked, a server may compress all the same: the body arrives as it was
// before it was compressed. Asked for by the engine itself, the same.
TEST_F(HttpEngineBodyTest, CompressedBodiesArriveDecodedAskedOrNot) {
    struct Case {
        const char* route;
        const char* callerAsks;  // null: the engine asks
        const char* serverSaw;
    } cases[] = {
        {"/asked/", nullptr, "gzip, deflate"},  // asked by the engine: gzip comes
        {"/asked/", "identity", "identity"},    // the caller's choice replaces the engine's
        {"/gzip/", "identity", "identity"},     // gzip unasked
        {"/deflate/", "identity", "identity"},  // deflate unasked
    };
    const std::string expected = EncodingServer::body(kBodyBytes);
    unsigned int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " asked: " + (c.callerAsks ? c.callerAsks : "(engine)"));
        Run(id, c.route + std::to_string(kBodyBytes), c.callerAsks);
        EXPECT_EQ(server->acceptEncoding(c.route), c.serverSaw);
        EXPECT_EQ(recorder->ending(id).kind, "completed");
        EXPECT_EQ(recorder->ending(id).code, 0);
        const std::string body = recorder->body(id);
        EXPECT_EQ(body.size(), expected.size());
        EXPECT_TRUE(body == expected) << "the bytes differ";
        ++id;
    }
}

// A body that is not what its Content-Encoding says never completes: a gzip
// stream cut short (its HTTP length matching what was sent), plain bytes
// announced as gzip, an encoding the engine cannot undo.
TEST_F(HttpEngineBodyTest, BodiesThatDoNotDecodeFail) {
    struct Case {
        const char* route;
        int subCode;
    } cases[] = {
        {"/gzip-cut/", CURLE_PARTIAL_FILE},
        {"/not-gzip/", CURLE_BAD_CONTENT_ENCODING},
        {"/br/", CURLE_BAD_CONTENT_ENCODING},
    };
    unsigned int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        Run(id, c.route + std::to_string(kBodyBytes), "identity");
        const enginetest::Event end = recorder->ending(id);
        EXPECT_EQ(end.kind, "errored");
        EXPECT_EQ(end.code, httpengine::HE_ERR_TRANSPORT);
        EXPECT_EQ(end.subCode, c.subCode);
        EXPECT_EQ(recorder->count("completed", id), 0u);
        ++id;
    }
}

// A length past 32 bits is read whole (no body is needed: the transfer is
// cancelled at its first piece).
TEST_F(HttpEngineBodyTest, ContentLengthPastTwoGibibytes) {
    const int64_t fiveGiB = 5LL << 30;
    std::atomic<intptr_t> length{0};
    std::atomic<bool> cancelled{false};
    recorder->writeHook = [&](unsigned int id) {
        if (cancelled.exchange(true))
            return;
        length = engine->GetInfo(id, httpengine::GI_CONTENT_LENGTH, 0);
        engine->Cancel(id);
    };
    Run(1, "/announce/" + std::to_string(fiveGiB), nullptr);
    EXPECT_EQ(length.load(), fiveGiB);
    EXPECT_EQ(recorder->ending(1).kind, "stopped");
}

// The decoder on its own, fed in pieces of every size from one byte up: the
// pieces a server's packets happen to make must not change the result.
TEST(BodyDecoder, DecodesWhateverThePiecesAndChecksTheEnd) {
    const std::string plain = EncodingServer::body(100000);
    const std::string gz = EncodingServer::gzip(plain);
    struct Case {
        const char* name;
        std::string encoding;
        std::string sent;
        std::string expected;
        bool complete;
        BodyDecoder::Result result;
    } cases[] = {
        {"gzip", "gzip", gz, plain, true, BodyDecoder::Result::Ok},
        {"x-gzip with blanks", " X-Gzip ", gz, plain, true, BodyDecoder::Result::Ok},
        {"identity around gzip", "identity, gzip", gz, plain, true, BodyDecoder::Result::Ok},
        {"two gzip members", "gzip", gz + EncodingServer::gzip("tail"), plain + "tail", true,
         BodyDecoder::Result::Ok},
        {"deflate", "deflate", EncodingServer::zlib(plain), plain, true, BodyDecoder::Result::Ok},
        {"identity", "identity", plain, plain, true, BodyDecoder::Result::Ok},
        {"none", "", plain, plain, true, BodyDecoder::Result::Ok},
        {"gzip cut short", "gzip", gz.substr(0, gz.size() - 4), plain, false, BodyDecoder::Result::Ok},
        {"bytes after a zlib stream", "deflate", EncodingServer::zlib(plain) + "x", plain, false,
         BodyDecoder::Result::Corrupt},
        {"not gzip", "gzip", plain, "", false, BodyDecoder::Result::Corrupt},
        {"gzip twice", "gzip, gzip", EncodingServer::gzip(gz), "", false, BodyDecoder::Result::Corrupt},
        {"br", "br", gz, "", false, BodyDecoder::Result::Corrupt},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), c.sent.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            BodyDecoder decoder;
            decoder.reset(c.encoding);
            std::string out;
            BodyDecoder::Result result = BodyDecoder::Result::Ok;
            for (size_t at = 0; at < c.sent.size() && result == BodyDecoder::Result::Ok; at += piece)
                result = decoder.feed(c.sent.data() + at, std::min(piece, c.sent.size() - at),
                                      [&](const char* data, size_t size) {
                                          out.append(data, size);
                                          return true;
                                      });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(decoder.complete(), c.complete);
            if (c.result == BodyDecoder::Result::Ok && c.complete) {
                EXPECT_TRUE(out == c.expected) << out.size() << " of " << c.expected.size() << " bytes";
            } else if (c.result == BodyDecoder::Result::Ok) {
                EXPECT_TRUE(c.expected.compare(0, out.size(), out) == 0) << "what came so far is right";
            }
        }
    }
}

TEST(BodyDecoder, ARefusedPieceStopsIt) {
    const std::string gz = EncodingServer::gzip(EncodingServer::body(200000));
    BodyDecoder decoder;
    decoder.reset("gzip");
    int pieces = 0;
    EXPECT_EQ(decoder.feed(gz.data(), gz.size(), [&](const char*, size_t) { return ++pieces < 2; }),
              BodyDecoder::Result::Refused);
    EXPECT_EQ(pieces, 2);
    EXPECT_FALSE(decoder.complete());
    EXPECT_EQ(decoder.feed(gz.data(), 1, [](const char*, size_t) { return true; }), BodyDecoder::Result::Corrupt)
        << "it takes nothing more";
    // A body announced compressed that never came (a HEAD, a 304) is whole.
    decoder.reset("gzip");
    EXPECT_TRUE(decoder.complete());
}

}  // namespace
