// The HTTP engine against the real development platform server on 127.0.0.1.
#include "DevServerEnvironment.h"
#include "EngineFixture.h"
#include "EngineRecorder.h"
#include "IHttpEngine.h"
#include "ThreadSleeps.h"
#include "WaitUntil.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

using enginetest::EngineRecorder;
using httpengine::HttpEngineFactory;
using httpengine::IHttpEngine;
using Sequence = std::vector<std::string>;

namespace {

using servertest::ClosedPort;
using servertest::g_server;
using servertest::Http;
using servertest::Https;

// gtest takes ownership of the environment and sets it up once before the first test; keeping the
// result in a global makes the call run while the program starts.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

using devplatform::ParseJson;

// EngineFixture with helpers that pass a fixed id, so each test knows beforehand which id its
// delegates will carry.
class HttpEngineTest : public enginetest::EngineFixture {
protected:
    // Issues a request with a fixed id and expects it to be queued.
    void Issue(unsigned int id, const std::string& url, const char* body = nullptr,
               httpengine::HttpMethod method = httpengine::HM_GET) {
        // The engine reads the id from here and writes the id it uses back into it.
        unsigned int requestId = id;
        ASSERT_EQ(httpengine::HE_OK, engine->Request(&requestId, url.c_str(), body, method, nullptr, nullptr));
        // A nonzero id given in is kept; only an id of 0 is replaced, by the URL hash.
        ASSERT_EQ(id, requestId);
    }
    // Issues a request and waits for its release.
    void Run(unsigned int id, const std::string& url, const char* body = nullptr,
             httpengine::HttpMethod method = httpengine::HM_GET) {
        Issue(id, url, body, method);
        // The release is waited for because it is the last delegate of a request; the URL is
        // printed if it never comes.
        ASSERT_TRUE(recorder->waitReleased(id)) << url;
    }

};

// --- The contract without transfers -------------------------------------------

TEST(HttpEngineContract, RequestRefusalsLeaveTheIdAndFireNothing) {
    // A recorder is bound before Start so that any delegate fired by a refused request would show
    // in its counts.
    auto engine = HttpEngineFactory::createHttpEngine();
    EngineRecorder recorder(*engine);
    unsigned int id = 0;
    // Refused before Start: the engine takes requests only between Start and Stop.
    EXPECT_EQ(httpengine::HE_REQ_FAILED, engine->Request(&id, "http://127.0.0.1/", nullptr, httpengine::HM_GET,
                                                          nullptr, nullptr))
        << "an engine that was never started refuses";
    engine->Start();
    id = 5;
    // A null URL is refused even on a started engine, and the id passed in stays 5.
    EXPECT_EQ(httpengine::HE_REQ_FAILED, engine->Request(&id, nullptr, nullptr, httpengine::HM_GET, nullptr, nullptr));
    EXPECT_EQ(5u, id);

    const int32_t none = -1;
    // Four bytes, the only size EO_MAX_SESSIONS accepts; -1 makes every later request go over the
    // limit.
    engine->SetOption(httpengine::EO_MAX_SESSIONS, &none, sizeof(none), 0);
    id = 0;
    EXPECT_EQ(httpengine::HE_REQ_LIMIT, engine->Request(&id, "http://127.0.0.1/", nullptr, httpengine::HM_GET,
                                                         nullptr, nullptr))
        << "a negative maximum refuses every request";
    // The refused request got no hash either: the id is written only when a request is taken.
    EXPECT_EQ(0u, id);
    engine->Stop();
    // None of the three refused requests fired OnStarted or a release.
    EXPECT_EQ(0u, recorder.count("willRelease"));
    EXPECT_EQ(0u, recorder.count("started"));
}

// With an id of 0 the engine takes h = h * 31 + c over the URL's bytes, each byte read as signed
// char, in 32 bits.
TEST(HttpEngineContract, DefaultIdIsTheUrlHash) {
    auto engine = HttpEngineFactory::createHttpEngine();
    engine->Start();
    struct Case {
        const char* url;
        uint32_t id;
    } cases[] = {
        {"abc", 96354u},                                           // 97*31^2 + 98*31 + 99
        {"\xC3", static_cast<uint32_t>(static_cast<int32_t>(-61))},  // a byte above 127 counts negative
        {"a\xC3", 97u * 31u + static_cast<uint32_t>(-61)},
    };
    for (const Case& c : cases) {
        unsigned int id = 0;
        // "abc" is not a usable URL, yet it is still taken with HE_OK: a bad URL fails later,
        // through the delegates.
        ASSERT_EQ(httpengine::HE_OK, engine->Request(&id, c.url, nullptr, httpengine::HM_GET, nullptr, nullptr));
        EXPECT_EQ(c.id, id) << c.url;
    }
    engine->Stop();
}

TEST(HttpEngineContract, OptionsCheckTheirSize) {
    auto engine = HttpEngineFactory::createHttpEngine();
    // The second argument of GetOption is the size the caller expects; 10 is the default limit of
    // live transfers.
    EXPECT_EQ(10, engine->GetOption(httpengine::EO_MAX_SESSIONS, 4));
    const int64_t wide = 3;
    engine->SetOption(httpengine::EO_MAX_SESSIONS, &wide, sizeof(wide), 0);
    // An 8-byte value is ignored, so the limit stays at its default of 10.
    EXPECT_EQ(10, engine->GetOption(httpengine::EO_MAX_SESSIONS, 4)) << "a size other than 4 is ignored";
    const int32_t three = 3;
    engine->SetOption(httpengine::EO_MAX_SESSIONS, &three, sizeof(three), 0);
    EXPECT_EQ(3, engine->GetOption(httpengine::EO_MAX_SESSIONS, 4));

    httpengine::ProxySettings proxy;
    EXPECT_EQ(0, proxy.type);
    EXPECT_EQ(8080, proxy.port);
    proxy.type = 1;
    proxy.host = "127.0.0.1";
    // One byte short of the record: the proxy stays as it was, type 0.
    engine->SetOption(httpengine::EO_PROXY, &proxy, sizeof(proxy) - 1, 0);
    // GetOption hands back the address of the engine's own record, cast from its integer result.
    auto* current = reinterpret_cast<const httpengine::ProxySettings*>(
        engine->GetOption(httpengine::EO_PROXY, sizeof(httpengine::ProxySettings)));
    ASSERT_NE(nullptr, current);
    EXPECT_EQ(0, current->type);
    engine->SetOption(httpengine::EO_PROXY, &proxy, sizeof(proxy), 0);
    // The pointer taken before the second SetOption now shows the new values, so the engine
    // updates that record in place.
    EXPECT_EQ(1, current->type);
    EXPECT_EQ("127.0.0.1", current->host);
    // Asked with a size other than the record's, GetOption gives 0; 99 is not an option at all and
    // gives 0 as well.
    EXPECT_EQ(0, engine->GetOption(httpengine::EO_PROXY, 4)) << "the record is handed out for its own size only";
    EXPECT_EQ(0, engine->GetOption(99, 4));
}

// --- Transfers --------------------------------------------------------------

TEST_F(HttpEngineTest, GetCompletesWithDelegatesInOrder) {
    Run(1, Http("/__dev/echo?x=1"));
    const Sequence seq = recorder->sequence(1);
    // completedDetails fires before completed, and the release comes after both.
    const Sequence expected = {"started", "header", "write", "completedDetails", "completed", "willRelease"};
    EXPECT_EQ(expected, seq);
    const enginetest::Event end = recorder->ending(1);
    EXPECT_EQ(0, end.code);
    EXPECT_EQ(0, end.subCode);
    const Json::Value echo = ParseJson(recorder->body(1));
    EXPECT_EQ("GET", echo["method"].asString());
    EXPECT_EQ("1", echo["query"]["x"].asString());
    // These details are the ones the completedDetails delegate passed, stored by the recorder.
    const httpengine::RequestDetails d = recorder->details(1);
    EXPECT_EQ(Http("/__dev/echo?x=1"), d.url);
    EXPECT_EQ("127.0.0.1", d.serverIp);
    EXPECT_EQ("127.0.0.1", d.localIp);
    EXPECT_GT(d.startTime, 0u);
    EXPECT_GE(d.responseTime, d.startTime);
    EXPECT_EQ(httpengine::HM_GET, d.method);
    // The header bytes include the status line as well as the header fields.
    EXPECT_NE(std::string::npos, recorder->headers(1).find("HTTP/1.1 200"));
}

TEST_F(HttpEngineTest, PostSendsTheBodyAndDeleteSendsNone) {
    Run(1, Http("/__dev/echo"), "json={\"cmd\":\"login\"}", httpengine::HM_POST);
    Json::Value echo = ParseJson(recorder->body(1));
    EXPECT_EQ("POST", echo["method"].asString());
    EXPECT_EQ("json={\"cmd\":\"login\"}", echo["body"].asString());

    // An empty body still makes a POST, announced with Content-Length 0.
    Run(2, Http("/__dev/echo"), "", httpengine::HM_POST);
    echo = ParseJson(recorder->body(2));
    EXPECT_EQ("POST", echo["method"].asString()) << "an empty body is still a POST";
    EXPECT_EQ("0", echo["headers"]["Content-Length"].asString());

    // A DELETE sends no body even when one is given.
    Run(3, Http("/__dev/echo"), "ignored=1", httpengine::HM_DELETE);
    echo = ParseJson(recorder->body(3));
    EXPECT_EQ("DELETE", echo["method"].asString());
    EXPECT_EQ(0u, echo["body_size"].asUInt());
}

TEST_F(HttpEngineTest, MultipartFormTakesBodyFieldsAndFormParts) {
    // The bytes run a to z over and over, so a piece lost, doubled or moved would change the
    // content the server echoes.
    std::string upload(100000, 'u');
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = static_cast<char>('a' + i % 26);
    size_t sent = 0;
    // The stream record ties the form part to this request and engine; the engine then asks the
    // read delegate for its bytes.
    auto stream = boost::make_shared<httpengine::PostFormStreamData>();
    stream->id = 1;
    stream->engine = engine.get();
    recorder->readHook = [&](unsigned int, void* buffer, unsigned int room) {
        // Supplies up to room bytes per call; once sent reaches 100000 it returns 0, the end of
        // the stream.
        const size_t n = std::min<size_t>(room, upload.size() - sent);
        std::memcpy(buffer, upload.data() + sent, n);
        sent += n;
        return static_cast<unsigned int>(n);
    };
    recorder->onStartedHook = [&](unsigned int id) {
        // Form parts are added inside OnStarted, when the request's options can still be set.
        engine->SetRequestOption(id, httpengine::RO_FORM, httpengine::FO_COPYNAME, "note",
                                 httpengine::FO_COPYCONTENTS, "hello", httpengine::FO_END);
        engine->SetRequestOption(id, httpengine::RO_FORM, httpengine::FO_COPYNAME, "file",
                                 httpengine::FO_FILENAME, "save.dat", httpengine::FO_STREAM, stream.get(),
                                 httpengine::FO_CONTENTSLENGTH, static_cast<long>(upload.size()),
                                 httpengine::FO_CONTENTTYPE, "application/octet-stream", httpengine::FO_END);
        // Progress reports every 1 s while the upload runs.
        engine->SetRequestOption(id, httpengine::RO_PROGRESS_INTERVAL, 1);
    };
    // Of the four pairs only a and c have both a name and a value.
    Run(1, Http("/__dev/echo"), "a=1&b=&=3&c=4", httpengine::HM_POST_FORM);
    ASSERT_EQ(0, recorder->ending(1).code) << recorder->body(1);
    const Json::Value echo = ParseJson(recorder->body(1));
    const Json::Value& form = echo["form"];
    EXPECT_EQ("1", form["a"]["content"].asString());
    EXPECT_EQ("4", form["c"]["content"].asString());
    EXPECT_FALSE(form.isMember("b"));
    EXPECT_EQ(4u, form.size()) << echo.toStyledString();
    EXPECT_EQ("hello", form["note"]["content"].asString());
    EXPECT_EQ("save.dat", form["file"]["filename"].asString());
    EXPECT_EQ("application/octet-stream", form["file"]["content_type"].asString());
    EXPECT_EQ(upload, form["file"]["content"].asString());
    // At least one read shows the upload went through the read delegate.
    EXPECT_GT(recorder->count("read", 1), 0u);
}

TEST_F(HttpEngineTest, StreamPartWithoutItsRecordAbortsTheTransfer) {
    recorder->onStartedHook = [&](unsigned int id) {
        // A stream part whose record is null; the transfer must fail as a transport error, not
        // crash.
        engine->SetRequestOption(id, httpengine::RO_FORM, httpengine::FO_COPYNAME, "file",
                                 httpengine::FO_STREAM, static_cast<httpengine::PostFormStreamData*>(nullptr),
                                 httpengine::FO_CONTENTSLENGTH, 10L, httpengine::FO_END);
    };
    Run(1, Http("/__dev/echo"), nullptr, httpengine::HM_POST_FORM);
    EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder->ending(1).code);
}

TEST_F(HttpEngineTest, RequestHeadersAddUp) {
    recorder->onStartedHook = [&](unsigned int id) {
        // The header list ends at the null pointer; headers from several calls are all sent.
        engine->SetRequestOption(id, httpengine::RO_HEADERS, "User-Agent", "Mozilla/5.0", "X-One", "1",
                                 static_cast<const char*>(nullptr));
        engine->SetRequestOption(id, httpengine::RO_HEADERS, "X-Two", "2", "", "never sent");
        // No connection reuse for this request.
        engine->SetRequestOption(id, httpengine::RO_NO_REUSE);
    };
    Run(1, Http("/__dev/echo"));
    const Json::Value headers = ParseJson(recorder->body(1))["headers"];
    EXPECT_EQ("Mozilla/5.0", headers["User-Agent"].asString());
    EXPECT_EQ("1", headers["X-One"].asString());
    EXPECT_EQ("2", headers["X-Two"].asString());
}

TEST_F(HttpEngineTest, InfoOfALiveTransferInsideItsDelegates) {
    intptr_t status = -1;
    intptr_t length = -1;
    std::string serverIp;
    // Runs inside the details delegate on the driver thread while the transfer is still live, so
    // GetInfo can still read its response code, length and server address.
    recorder->onEndedHook = [&](unsigned int id, const httpengine::RequestDetails&) {
        status = engine->GetInfo(id, httpengine::GI_RESPONSE_CODE, 0);
        length = engine->GetInfo(id, httpengine::GI_CONTENT_LENGTH, 0);
        // GI_SERVER_IP gives a pointer to a C string packed into the integer result.
        serverIp = reinterpret_cast<const char*>(engine->GetInfo(id, httpengine::GI_SERVER_IP, 0));
    };
    Run(1, Http("/__dev/bytes?size=1234"));
    EXPECT_EQ(200, status);
    EXPECT_EQ(1234, length);
    EXPECT_EQ("127.0.0.1", serverIp);
    // Once released the transfer is gone and the call comes from the test thread, so GetInfo gives
    // 0.
    EXPECT_EQ(0, engine->GetInfo(1, httpengine::GI_RESPONSE_CODE, 0)) << "no live transfer, and not the driver thread";
}

struct StatusCase {
    const char* fault;
    int status;
    bool json;
};

TEST_F(HttpEngineTest, StatusesOf400AndAboveFailWithTheStatusAfterTheBody) {
    // The fault string tells the dev server which status to answer and whether its body is JSON or
    // HTML.
    const StatusCase cases[] = {{"status:404:json", 404, true}, {"status:500:html", 500, false},
                                {"status:400:html", 400, false}, {"status:503:json", 503, true}};
    unsigned int id = 1;
    for (const StatusCase& c : cases) {
        Run(id, Http(std::string("/__dev/echo?fault=") + c.fault));
        // The body arrives whole before the error: OnErrored comes after the write delegate, not
        // instead of it.
        const Sequence expected = {"started", "header", "write", "erroredDetails", "errored", "willRelease"};
        EXPECT_EQ(expected, recorder->sequence(id)) << c.fault;
        const enginetest::Event end = recorder->ending(id);
        // For HTTP statuses the code is HE_ERR_HTTP_STATUS and the subCode is the status itself,
        // e.g. 404.
        EXPECT_EQ(httpengine::HE_ERR_HTTP_STATUS, end.code) << c.fault;
        EXPECT_EQ(c.status, end.subCode) << c.fault;
        EXPECT_EQ(c.json, ParseJson(recorder->body(id)).isObject()) << c.fault;
        // Pieces of an error page say so, so that a writer can keep them out of a file.
        for (const auto& codes : recorder->pieceCodes(id)) {
            EXPECT_EQ(httpengine::HE_ERR_HTTP_STATUS, codes.first);
            EXPECT_EQ(c.status, codes.second);
        }
        ++id;
    }
    // A route the server does not know gives the same ending with 404.
    Run(id, Http("/no/such/route"));
    EXPECT_EQ(404, recorder->ending(id).subCode);
}

struct TransportCase {
    std::string name;
    std::string url;
    int curlCode;
};

TEST_F(HttpEngineTest, TransportFailuresCarryTheLibcurlCode) {
    const std::vector<TransportCase> cases = {
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", CURLE_COULDNT_CONNECT},
        {"reset mid-body", Http("/__dev/echo?fault=reset"), CURLE_RECV_ERROR},
        {"short body", Http("/__dev/echo?fault=short"), CURLE_PARTIAL_FILE},
        {"redirect loop", Http("/__dev/echo?fault=redirectloop"), CURLE_TOO_MANY_REDIRECTS},
        {"not http", "ftp://127.0.0.1/", CURLE_UNSUPPORTED_PROTOCOL},
    };
    unsigned int id = 1;
    for (const TransportCase& c : cases) {
        Run(id, c.url);
        const enginetest::Event end = recorder->ending(id);
        // Transport failures carry HE_ERR_TRANSPORT with libcurl's CURLcode as the subCode.
        EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, end.code) << c.name;
        EXPECT_EQ(c.curlCode, end.subCode) << c.name;
        EXPECT_EQ("willRelease", recorder->sequence(id).back()) << c.name;
        // Each failed transfer ends with exactly one OnErrored, then its release.
        EXPECT_EQ(1u, recorder->count("errored", id)) << c.name;
        ++id;
    }
}

TEST_F(HttpEngineTest, RedirectsAreFollowedWithinTheLimit) {
    // Three redirects, within the engine's limit; the query k=v survives them.
    Run(1, Http("/__dev/echo?fault=redirect:3&k=v"));
    EXPECT_EQ(0, recorder->ending(1).code);
    EXPECT_EQ("v", ParseJson(recorder->body(1))["query"]["k"].asString());
}

TEST_F(HttpEngineTest, WriteListenerTakingLessFailsTheTransfer) {
    // Every piece is only half taken, so the transfer fails with CURLE_WRITE_ERROR.
    recorder->writeShare = 0.5;
    Run(1, Http("/__dev/bytes?size=5000"));
    EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder->ending(1).code);
    EXPECT_EQ(CURLE_WRITE_ERROR, recorder->ending(1).subCode);
}

TEST_F(HttpEngineTest, HttpsWithTheTestCa) {
    // Succeeds only when the HTTPS server's certificate is trusted through the test CA; on failure
    // the subCode is printed.
    Run(1, Https("/__dev/echo?secure=1"));
    EXPECT_EQ(0, recorder->ending(1).code) << recorder->ending(1).subCode;
    EXPECT_EQ("1", ParseJson(recorder->body(1))["query"]["secure"].asString());
}

// The CA file is read once per content: every new connection trusts what the
// file holds now. Emptied, the test CA is refused on the next connection; put
// back, it is trusted again (a store cached for the engine must not keep it).
TEST_F(HttpEngineTest, TheCaFileAsItIsNowAppliesToEachNewConnection) {
    // The test rewrites the server's CA file in place and puts the original bytes back at the end.
    const std::string path = g_server->caFile();
    std::string original;
    {
        std::ifstream in(path, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(original.empty());
    // No reuse, so every step opens a new TLS connection and checks the certificate again.
    recorder->onStartedHook = [&](unsigned int id) { engine->SetRequestOption(id, httpengine::RO_NO_REUSE); };
    const struct {
        const char* what;
        bool withCa;
    } steps[] = {{"test CA", true}, {"again, from the engine's store", true}, {"emptied", false},
                 {"put back", true}, {"emptied again", false}};
    unsigned int id = 1;
    for (const auto& step : steps) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // request starts.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << (step.withCa ? original : std::string());
        Run(id, Https("/__dev/echo"));
        if (step.withCa) {
            EXPECT_EQ(0, recorder->ending(id).code) << step.what << ": " << recorder->ending(id).subCode;
        } else {
            EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder->ending(id).code) << step.what;
            // Refused as untrusted, or because the CA file holds no certificate.
            const int sub = recorder->ending(id).subCode;
            // An empty file may be refused as a bad CA file or lead to an untrusted peer; both are
            // accepted.
            EXPECT_TRUE(sub == CURLE_PEER_FAILED_VERIFICATION || sub == CURLE_SSL_CACERT_BADFILE)
                << step.what << ": " << sub;
        }
        ++id;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
}

// Requests issued from a completion delegate (on the driver thread) run at once:
// the driver sees them before it waits, without being woken.
TEST_F(HttpEngineTest, RequestsChainedFromTheDriverThreadAllRun) {
    constexpr unsigned int kChain = 40;
    // Each ending issues the next request from the driver thread inside the details delegate,
    // until id 40; Request's result is not checked here.
    recorder->onEndedHook = [&](unsigned int id, const httpengine::RequestDetails&) {
        if (id < kChain) {
            unsigned int next = id + 1;
            engine->Request(&next, Http("/__dev/echo?n=" + std::to_string(next)).c_str(), nullptr,
                            httpengine::HM_GET, nullptr, nullptr);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    Issue(1, Http("/__dev/echo?n=1"));
    // A missed request would sit in the driver's idle wait, which has no limit.
    ASSERT_TRUE(recorder->waitReleased(kChain, 20000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    for (unsigned int id = 1; id <= kChain; ++id)
        EXPECT_EQ(0, recorder->ending(id).code) << id;
}

// A receive buffer given from OnStarted, inside and outside libcurl's bounds:
// every body arrives whole (the write delegate still gets pieces of at most
// 16 KiB; the buffer only changes how much is read from the socket at a time).
TEST_F(HttpEngineTest, ReceiveBufferSizeFromOnStarted) {
    // 3 << 20 is 3145728 bytes, larger than any of the buffer sizes but the last.
    constexpr long kBody = 3L << 20;
    const long sizes[] = {1, 100L * 1024, 512L * 1024, 64L << 20};
    recorder->onStartedHook = [&](unsigned int id) {
        // Request id n takes sizes[n - 1], so ids 1 to 4 get 1 byte, 100 KiB, 512 KiB and 64 MiB.
        engine->SetRequestOption(id, httpengine::RO_BUFFER_SIZE, sizes[id - 1]);
    };
    for (unsigned int id = 1; id <= 4; ++id) {
        Run(id, Http("/__dev/bytes?size=" + std::to_string(kBody)));
        EXPECT_EQ(0, recorder->ending(id).code) << sizes[id - 1];
        EXPECT_EQ(static_cast<size_t>(kBody), recorder->body(id).size()) << sizes[id - 1];
    }
}

TEST_F(HttpEngineTest, NeverRedirectedFromHttpsToHttp) {
    // The server's request log is emptied so that only this test's requests are checked at the
    // end.
    ASSERT_TRUE(g_server->clearRequests());
    // Straight down: HTTPS answered with a redirect to the HTTP server.
    Run(1, Https("/__dev/echo?fault=tohttp&marker=down1"));
    EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder->ending(1).code);
    // Up and down again: HTTP -> HTTPS -> HTTP.
    const std::string downAgain = Https("/__dev/echo?fault=tohttp&marker=down2");
    // A length of 0 makes libcurl use strlen; the HTTPS URL is escaped to travel as one query
    // value, and the result must be given back with curl_free.
    char* escaped = curl_easy_escape(nullptr, downAgain.c_str(), 0);
    const std::string viaHttps = Http("/__dev/redirect?to=" + std::string(escaped));
    curl_free(escaped);
    Run(2, viaHttps);
    EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder->ending(2).code);

    // Any echo request that arrived over plain HTTP means a redirect down was followed.
    for (const Json::Value& request : g_server->requests("/__dev/echo")) {
        if (request["scheme"].asString() == "http")
            ADD_FAILURE() << "the HTTP server was reached: " << request["target"].asString();
    }
    // Exactly two echo requests, both over HTTPS: each redirect to HTTP was refused, not merely
    // failed later.
    EXPECT_EQ(2u, g_server->requests("/__dev/echo").size()) << "both HTTPS requests were made";
}

TEST_F(HttpEngineTest, StallEndsByTheLowSpeedLimit) {
    recorder->onStartedHook = [&](unsigned int id) {
        // A transfer slower than the low-speed limit for 2 s in a row ends with
        // CURLE_OPERATION_TIMEDOUT.
        engine->SetRequestOption(id, httpengine::RO_LOW_SPEED_TIME, 2);
    };
    // The server would stall for 60 s; the limit of 2 s ends the transfer first.
    Run(1, Http("/__dev/echo?fault=stall:60000"));
    EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder->ending(1).code);
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, recorder->ending(1).subCode);
}

TEST_F(HttpEngineTest, ProgressReportsTheDownload) {
    recorder->onStartedHook = [&](unsigned int id) {
        // A progress report at most once a second.
        engine->SetRequestOption(id, httpengine::RO_PROGRESS_INTERVAL, 1);
    };
    // 300 KB at 100 KB/s: about three seconds, at least one report on the way.
    Run(1, Http("/__dev/bytes?size=300000&rate=100000"));
    EXPECT_EQ(0, recorder->ending(1).code);
    const auto reports = recorder->events("progress");
    ASSERT_FALSE(reports.empty());
    for (const auto& report : reports) {
        // total is the announced Content-Length, the same in every report.
        EXPECT_EQ(300000.0, report.total);
        EXPECT_GT(report.done, 0.0);
    }
    EXPECT_EQ(300000u, recorder->body(1).size());
}

TEST_F(HttpEngineTest, CancelOfOneTransferStopsIt) {
    // A 10 MB body at 50 KB/s would take 200 s, so request 1 is surely still live when cancelled.
    Issue(1, Http("/__dev/bytes?size=10000000&rate=50000"));
    Issue(2, Http("/__dev/echo"));
    // The first body piece shows request 1 is mid-transfer before the cancel.
    ASSERT_TRUE(recorder->waitCount("write", 1, 1));
    engine->Cancel(1);
    ASSERT_TRUE(recorder->waitReleased(1));
    const Sequence seq = recorder->sequence(1);
    // A single cancel fires OnStopped before the release.
    const Sequence expected = {"started", "header", "write", "stopped", "willRelease"};
    EXPECT_EQ(expected, seq);
    // Request 2 is not touched by cancelling request 1.
    ASSERT_TRUE(recorder->waitReleased(2));
    EXPECT_EQ(0, recorder->ending(2).code);

    engine->Cancel(99);  // not live: nothing happens
    // Running another request first gives the driver time to handle the cancel of 99 before
    // nothing is found for it.
    Run(3, Http("/__dev/echo"));
    EXPECT_EQ(0u, recorder->count("stopped", 99));
    EXPECT_EQ(0u, recorder->count("willRelease", 99));
}

TEST_F(HttpEngineTest, CancelAllReleasesEveryTransferWithoutAnEnding) {
    for (unsigned int id = 1; id <= 4; ++id)
        Issue(id, Http("/__dev/echo?fault=stall:60000&n=" + std::to_string(id)));
    ASSERT_TRUE(recorder->waitStarted(4));
    // Id 0 cancels every live transfer.
    engine->Cancel(0);
    for (unsigned int id = 1; id <= 4; ++id) {
        ASSERT_TRUE(recorder->waitReleased(id));
        // Unlike a cancel of one id, cancelling all fires no OnStopped: only the release of each.
        EXPECT_EQ(0u, recorder->count("stopped", id));
        EXPECT_EQ(0u, recorder->count("errored", id));
        EXPECT_EQ(0u, recorder->count("completed", id));
        EXPECT_EQ(1u, recorder->count("willRelease", id));
    }
}

TEST_F(HttpEngineTest, StopMidTransferReleasesOnly) {
    Issue(1, Http("/__dev/bytes?size=10000000&rate=50000"));
    Issue(2, Http("/__dev/echo?fault=stall:60000"));
    ASSERT_TRUE(recorder->waitCount("write", 1, 1));
    ASSERT_TRUE(recorder->waitCount("started", 2, 1));
    // After Stop, each transfer got one release and no ending, whether it was mid-body or still
    // waiting.
    engine->Stop();  // returns once the driver thread has ended
    for (unsigned int id : {1u, 2u}) {
        EXPECT_EQ(1u, recorder->count("willRelease", id));
        EXPECT_EQ("willRelease", recorder->sequence(id).back());
        EXPECT_EQ(0u, recorder->count("errored", id) + recorder->count("completed", id));
    }
    unsigned int id = 3;
    EXPECT_EQ(httpengine::HE_REQ_FAILED,
              engine->Request(&id, Http("/").c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr))
        << "a stopped engine takes no more requests";
}

TEST_F(HttpEngineTest, ShutdownEndsTheDriverWithoutWaiting) {
    Issue(1, Http("/__dev/echo?fault=stall:60000"));
    ASSERT_TRUE(recorder->waitStarted(1));
    // The release of the stalled transfer still comes after Shutdown returns.
    engine->Shutdown();
    ASSERT_TRUE(recorder->waitReleased(1));
    EXPECT_EQ(0u, recorder->count("errored", 1));
}

// While nothing is live the driver sleeps without a time limit (an idle client's
// engines do not wake); a request must wake it at once.
TEST_F(HttpEngineTest, RequestWakesAnIdleDriver) {
    Run(1, Http("/__dev/echo"));
    // The driver is found by its thread name; a value of 0 or below means no such thread.
    const long driver = tvrtest::ThreadNamed("HEDriver");
    ASSERT_GT(driver, 0);
    // The check is polled every 10 ms for up to 20 s, until the driver waits without a deadline.
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return tvrtest::SleepsWithoutTimeLimit(driver); },
                                   std::chrono::seconds(20), std::chrono::milliseconds(10)))
        << "the idle driver keeps waking on a clock";
    Issue(2, Http("/__dev/echo"));
    EXPECT_TRUE(recorder->waitReleased(2, 20000)) << "the request waited for the idle wait to run out";
    Issue(3, Http("/__dev/echo?fault=stall:60000"));
    ASSERT_TRUE(recorder->waitStarted(3, 20000));
    // Gives the driver time to go back to waiting with request 3 live, so the cancel has to wake
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine->Cancel(3);
    EXPECT_TRUE(recorder->waitReleased(3, 20000)) << "a cancel must wake the driver too";
}

// Issues request 50 from inside the release of request 1.
struct Reissuer {
    IHttpEngine* engine;
    std::string url;
    // Starts at -100 so that a release delegate that never issued request 50 shows; atomic because
    // it is written on the driver thread and read on the test thread.
    std::atomic<int> result{-100};
    void OnWillRelease(unsigned int id, int, int, void*) {
        // Only the release of request 1 issues request 50; releases of other ids pass through.
        if (id != 1)
            return;
        unsigned int next = 50;
        result = engine->Request(&next, url.c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr);
    }
};

TEST_F(HttpEngineTest, LiveTransferLimit) {
    // A burst: commands not yet taken by the driver count against the limit too.
    for (unsigned int id = 1; id <= 10; ++id)
        Issue(id, Http("/__dev/echo?fault=stall:60000&n=" + std::to_string(id)));
    unsigned int id = 11;
    // Ten requests are the default limit, and the eleventh is refused even before any of the ten
    // started.
    EXPECT_EQ(httpengine::HE_REQ_LIMIT,
              engine->Request(&id, Http("/__dev/echo").c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr));
    // A refusal leaves the id as it was.
    EXPECT_EQ(11u, id);
    ASSERT_TRUE(recorder->waitStarted(10));
    EXPECT_EQ(httpengine::HE_REQ_LIMIT,
              engine->Request(&id, Http("/__dev/echo").c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr));

    // A release frees its slot before OnWillRelease fires, so its listener may
    // issue the next request from inside it.
    Reissuer reissuer{engine.get(), Http("/__dev/echo")};
    // Bound in addition to the recorder; the slot of request 1 must be free by the time this
    // delegate runs.
    engine->OnWillRelease += Util::MakeDelegate(&reissuer, &Reissuer::OnWillRelease);
    engine->Cancel(1);
    ASSERT_TRUE(recorder->waitReleased(1));
    ASSERT_TRUE(recorder->waitReleased(50));
    EXPECT_EQ(httpengine::HE_OK, reissuer.result.load());
    EXPECT_EQ(0, recorder->ending(50).code);
    // Unbound before the end of the test, since the reissuer is a local that the engine would
    // otherwise keep a delegate to.
    engine->OnWillRelease -= Util::MakeDelegate(&reissuer, &Reissuer::OnWillRelease);
    // Requests 2 to 10 are still stalled and must be released before the fixture stops the engine.
    engine->Cancel(0);
    for (unsigned int live = 2; live <= 10; ++live)
        ASSERT_TRUE(recorder->waitReleased(live));
}

TEST_F(HttpEngineTest, DuplicateLiveIdIsDroppedSilently) {
    Issue(7, Http("/__dev/echo?fault=stall:60000"));
    ASSERT_TRUE(recorder->waitStarted(1));
    // Taken with HE_OK, yet the driver drops it because id 7 is still live.
    Issue(7, Http("/__dev/echo?second=1"));
    Run(8, Http("/__dev/echo"));  // the driver has taken the duplicate by now
    engine->Cancel(7);
    ASSERT_TRUE(recorder->waitReleased(7));
    // One start, one release and a "stopped" ending: the transfer seen is the first one, the
    // second request never ran.
    EXPECT_EQ(1u, recorder->count("started", 7));
    EXPECT_EQ(1u, recorder->count("willRelease", 7));
    EXPECT_EQ("stopped", recorder->ending(7).kind);
}

TEST_F(HttpEngineTest, ProxyOfTheEngineIsUsed) {
    httpengine::ProxySettings proxy;
    proxy.type = 1;
    proxy.host = "127.0.0.1";
    // A proxy at a closed port: the request fails to connect, which shows the engine's proxy was
    // used.
    proxy.port = ClosedPort();
    engine->SetOption(httpengine::EO_PROXY, &proxy, sizeof(proxy), 0);
    Run(1, Http("/__dev/echo"));
    EXPECT_EQ(httpengine::HE_ERR_TRANSPORT, recorder->ending(1).code);
    EXPECT_EQ(CURLE_COULDNT_CONNECT, recorder->ending(1).subCode);

    httpengine::ProxySettings none;
    // A default record, type 0, turns the proxy off again for request 2.
    engine->SetOption(httpengine::EO_PROXY, &none, sizeof(none), 0);
    Run(2, Http("/__dev/echo"));
    EXPECT_EQ(0, recorder->ending(2).code);
}

// A user that binds no data listener still gets its transfers completed.
struct EndingsOnly {
    std::mutex lock;
    std::condition_variable cond;
    std::vector<int> codes;
    void OnCompleted(unsigned int, int code, int, void*) { add(code); }
    void OnErrored(unsigned int, int code, int, void*) { add(code); }
    void add(int code) {
        std::lock_guard<std::mutex> hold(lock);
        codes.push_back(code);
        cond.notify_all();
    }
};

TEST(HttpEngineUnboundData, TransfersCompleteWithoutDataListeners) {
    auto engine = HttpEngineFactory::createHttpEngine();
    EndingsOnly endings;
    // Only the two ending delegates are bound: no write listener takes the body, yet the transfer
    // must still complete.
    engine->OnCompleted += Util::MakeDelegate(&endings, &EndingsOnly::OnCompleted);
    engine->OnErrored += Util::MakeDelegate(&endings, &EndingsOnly::OnErrored);
    engine->Start();
    unsigned int id = 1;
    ASSERT_EQ(0, engine->Request(&id, Http("/__dev/bytes?size=100000").c_str(), nullptr, httpengine::HM_GET, nullptr,
                                 nullptr));
    {
        std::unique_lock<std::mutex> lock(endings.lock);
        // The body of 100000 bytes is unread by anyone; the first code recorded must be 0.
        ASSERT_TRUE(endings.cond.wait_for(lock, std::chrono::seconds(30), [&] { return !endings.codes.empty(); }));
        EXPECT_EQ(0, endings.codes[0]);
    }
    engine->Stop();
    // Unbound after Stop, since endings is a local that the engine must not keep a delegate to.
    engine->OnCompleted -= Util::MakeDelegate(&endings, &EndingsOnly::OnCompleted);
    engine->OnErrored -= Util::MakeDelegate(&endings, &EndingsOnly::OnErrored);
}

TEST(HttpEngineTwoEngines, RunSideBySide) {
    auto a = HttpEngineFactory::createHttpEngine();
    auto b = HttpEngineFactory::createHttpEngine();
    // Each engine has its own recorder, so the same ids 1 to 3 can be live in both at once without
    // clashing.
    EngineRecorder ra(*a), rb(*b);
    a->Start();
    b->Start();
    for (unsigned int id = 1; id <= 3; ++id) {
        unsigned int ia = id, ib = id;
        // Engine a uses HTTP and engine b HTTPS, so the two transports run side by side.
        ASSERT_EQ(0, a->Request(&ia, Http("/__dev/echo?e=a").c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr));
        ASSERT_EQ(0, b->Request(&ib, Https("/__dev/echo?e=b").c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr));
    }
    for (unsigned int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(ra.waitReleased(id));
        ASSERT_TRUE(rb.waitReleased(id));
        EXPECT_EQ("a", ParseJson(ra.body(id))["query"]["e"].asString());
        EXPECT_EQ("b", ParseJson(rb.body(id))["query"]["e"].asString());
    }
    a->Stop();
    b->Stop();
}

}  // namespace
