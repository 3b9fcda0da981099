// The reply router and its parsers over real parsed replies: which message each
// reply of each command gives, what the records hold, how the tags are released.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "CTvrReqMethod.h"
#include "RecordingPoster.h"
#include "ReplyRecordFill.h"
#include "TvrCallBack.h"
#include "TvrReqTaskWrap.h"
#include "tolvaren/ParsingObject.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

using namespace reqcore_test;

namespace {

// The kind of payload a post must carry: None is a null pointer, Value1 and Value2 are the
// integers 1 and 2 held in the pointer with no free function, Record and Set are allocations freed
// by FreeReplyRecord and FreePCConfigListSet, Text is a std::wstring compared by value.
enum class Payload { None, Value1, Value2, Record, Set, Text };

// One expected post; param0 is compared with the posted cmd, which need not be the request's
// command, as in 402 giving 403 or 432 giving 444 first.
struct Expect {
    uint32_t msgId;
    int32_t param0;
    Payload payload;
    int32_t count;
    bool tag;                 // param3 holds the request's tag copy
    std::wstring text = {};  // for Payload::Text
};

// One reply of one command; expects lists the posts in the order they must arrive, and an empty
// list means the reply posts nothing at all.
struct Case {
    const char* name;
    int32_t cmd;
    const char* reply;
    std::vector<Expect> expects;
};

// Message ids of the three results: success, the login-flow result of commands 448 and 449, and
// error.
constexpr uint32_t k901 = E_EVENT_HCODE_TVR_CMD_SUCCESS;
constexpr uint32_t k902 = E_EVENT_HCODE_TVR_CMD_LOGIN;
constexpr uint32_t k903 = E_EVENT_HCODE_TVR_CMD_ERROR;

// A router over a recording poster, fed as the service API feeds it.
class Router {
public:
    // poster is declared before router, so it is built first and destroyed last; the router's
    // pointer to it stays valid for the router's whole life, and the poster's destructor releases
    // the results after the router is gone.
    Router() : router(std::make_unique<TvrCallBack>(&poster)) {}

    // One completed request of the request core: completion, then release.
    void Complete(int32_t cmd, const char* reply, const RequestUserData* tag, unsigned optionId = 99)
    {
        // The wrapper is made with new and owns a copy of the tag; onTaskWillRelease deletes it,
        // as the service API's release would, so the test never frees it itself.
        tolvaren::ParsingObject object(reply);
        tolvaren::UserTaskInfo task = Task("request_task", new TvrReqTaskWrap(cmd, CopyRequestUserData(tag)));
        httpengine::RequestDetails details;
        // Completion comes before release, as the service API orders them; a release with no
        // ending first would instead post the cancellation 903.
        router->onDelegateComplated(optionId, "", &object, &task, &details);
        router->onTaskWillRelease(optionId, &task);
    }
    // One failed request (code 2, HTTP status) with the given body.
    void Fail(int32_t cmd, const char* body, const RequestUserData* tag)
    {
        // The failure uses error code 2 and HTTP status 500; whether a 903 carries the value 1 or
        // null depends on whether the body parses as a reply that reports failure.
        tolvaren::ParsingObject object(body);
        tolvaren::UserTaskInfo task = Task("Request_Task", new TvrReqTaskWrap(cmd, CopyRequestUserData(tag)));
        httpengine::RequestDetails details;
        router->onDelegateErrored(99, 2, 500, &object, &task, &details);
        router->onTaskWillRelease(99, &task);
    }

    // The task is zeroed first and the name copied with one byte to spare, so the name is always
    // terminated and every other field is zero.
    static tolvaren::UserTaskInfo Task(const char* name, void* context)
    {
        tolvaren::UserTaskInfo task;
        std::memset(&task, 0, sizeof(task));
        std::strncpy(task.name, name, sizeof(task.name) - 1);
        task.context = context;
        return task;
    }

    RecordingPoster poster;
    std::unique_ptr<TvrCallBack> router;
};

const std::vector<Case>& Cases()
{
    // Built once and shared by every run of the test. The cases pin the edges: a listing with a
    // page posts a page record with the tag first and the list second without it, an empty list
    // posts null, a missing data object is a 903, status 2008 is a text result for 433 but a 903
    // for 436, codes above 2^32 never match 200 or 0, and a body that is not JSON or is cut off
    // gives a 903 with a null payload.
    static const std::vector<Case> cases = {
        {"test http ok", 400, R"({"status":"ok"})", {{k901, 400, Payload::Value2, 1, true}}},
        {"test http failed", 400, R"({"status":""})", {{k903, 400, Payload::Value1, 1, true}}},
        {"my info", 401, R"({"code":200,"data":{"user_id":"1"}})", {{k901, 401, Payload::Record, 1, true}}},
        {"my info failed", 401, R"({"code":401,"info":"x"})", {{k903, 401, Payload::Value1, 1, true}}},
        {"ping honour", 402, R"({"code":200,"data":{"honor":{"level":3}}})", {{k901, 403, Payload::Record, 1, true}}},
        {"ping without honour", 402, R"({"code":200,"info":""})", {}},
        {"ping kicked out", 402, R"({"code":401,"info":"login_repeat"})",
         {{k901, 402, Payload::Text, 0, true, L"login_repeat"}}},
        {"ping failed", 402, R"({"code":500})", {{k903, 402, Payload::Value1, 1, true}}},
        {"store page", 404, "<html><body>store</body></html>", {}},
        {"bought games with page", 432, R"({"status":0,"data":{"count":5,"page":1,"mygameList":[{},{}]}})",
         {{k901, 444, Payload::Record, 0, true}, {k901, 432, Payload::Record, 2, false}}},
        {"bought games, none", 432, R"({"status":0,"data":{"count":0,"page":1,"mygameList":[]}})",
         {{k901, 432, Payload::None, 0, true}}},
        {"bought games failed", 432, R"({"status":1,"message":"x"})", {{k903, 432, Payload::Value1, 1, true}}},
        {"bought games without data", 432, R"({"status":0})", {{k903, 432, Payload::Value1, 1, true}}},
        {"new games", 433, R"({"status":0,"data":{"mygameList":[{"gameID":7}]}})",
         {{k901, 433, Payload::Record, 1, true}}},
        {"new games not bought", 433, R"({"status":2008,"message":"未购买"})",
         {{k901, 433, Payload::Text, 0, true, L"未购买"}}},
        {"new games server message", 433, R"({"status":-1,"message":"m"})",
         {{k901, 433, Payload::Text, 0, true, L"m"}}},
        {"new games failed", 433, R"({"status":3,"message":"m"})", {{k903, 433, Payload::Value1, 1, true}}},
        {"check purchase without data", 437, R"({"status":0})", {{k903, 437, Payload::Value1, 1, true}}},
        {"check purchase", 437, R"({"status":0,"data":{"mygameList":[]}})", {{k901, 437, Payload::None, 0, true}}},
        {"recently played", 434, R"({"status":0,"data":{"count":1,"page":1,"mygameHisList":[{}]}})",
         {{k901, 445, Payload::Record, 0, true}, {k901, 434, Payload::Record, 1, false}}},
        {"recommended", 435, R"({"status":0,"data":{"recommendGameList":[{},{},{}]}})",
         {{k901, 435, Payload::Record, 3, true}}},
        {"recommended failed", 435, R"({"status":5})", {{k903, 435, Payload::Value1, 1, true}}},
        {"play time", 436, R"({"status":0,"message":"已记录"})", {{k901, 436, Payload::Text, 0, true, L"已记录"}}},
        {"play time failed", 436, R"({"status":2008,"message":"x"})", {{k903, 436, Payload::Value1, 1, true}}},
        {"pc config list", 438, R"({"flag":0,"data":{"gc":{},"directx":{},"cpu":{},"os":{}}})",
         {{k901, 438, Payload::Set, 0, true}}},
        {"pc config list incomplete", 438, R"({"flag":0,"data":{"gc":{},"directx":{},"cpu":{}}})",
         {{k903, 438, Payload::Value1, 1, true}}},
        {"pc config list not objects", 438, R"({"flag":0,"data":{"gc":[1],"directx":{},"cpu":{},"os":{}}})",
         {{k903, 438, Payload::Value1, 1, true}}},
        {"game config", 439, R"({"status":0,"data":{"gameConfig":{}}})", {{k901, 439, Payload::Record, 2, true}}},
        {"game config failed", 439, R"({"status":1,"message":"none"})", {{k903, 439, Payload::Value1, 1, true}}},
        {"check update", 440, R"({"code":1,"data":{"version":"2"}})", {{k901, 440, Payload::Record, 1, true}}},
        {"check update failed", 440, R"({"code":0,"msg":"x"})", {{k903, 440, Payload::Value1, 1, true}}},
        {"client uuid", 441, R"({"code":200,"data":{"uuid":"u-1","need_key":""}})",
         {{k901, 441, Payload::Text, 0, true, L"u-1"}}},
        {"client needs key", 441, R"({"code":200,"data":{"uuid":"u-1","need_key":"1"}})",
         {{k901, 441, Payload::Text, 0, true, L"need_key"}}},
        {"client uuid failed", 441, R"({"code":500})", {{k903, 441, Payload::Value1, 1, true}}},
        {"register client", 442, R"({"code":200,"data":{"uuid":"u-2"}})",
         {{k901, 442, Payload::Text, 0, true, L"u-2"}}},
        {"register client without uuid", 442, R"({"code":200,"data":{"uuid":""}})",
         {{k903, 442, Payload::Value1, 1, true}}},
        // Status codes compare in all 64 bits: 2^32 + 200 and 2^32 are no success.
        {"client uuid, code 2^32 + 200", 441, R"({"code":4294967496,"data":{"uuid":"u-1","need_key":""}})",
         {{k903, 441, Payload::Value1, 1, true}}},
        {"recommended, status 2^32", 435, R"({"status":4294967296,"data":{"recommendGameList":[{}]}})",
         {{k903, 435, Payload::Value1, 1, true}}},
        {"upload pc configure", 446, R"({"code":200})", {}},
        {"upload pc configure failed", 446, R"({"code":401,"info":"x"})", {{k903, 446, Payload::Value1, 1, true}}},
        {"action report has no parser", 447, R"({"code":200})", {}},
        {"login sid", 448, R"({"status":1,"data":{"sid":"s-1"}})", {{k902, 448, Payload::Text, 0, true, L"s-1"}}},
        {"login sid failed", 448, R"({"status":0})", {{k903, 448, Payload::Value1, 1, true}}},
        {"captcha", 449, R"({"url":"https://h/c.png"})", {{k902, 449, Payload::Text, 0, true, L"https://h/c.png"}}},
        {"captcha failed", 449, R"({"url":"","msg":"x"})", {{k903, 449, Payload::Value1, 1, true}}},
        // A completed reply that is not JSON: the caller hears of it (903, param1 null).
        {"bought games not json", 432, "<html>busy</html>", {{k903, 432, Payload::None, 0, true}}},
        {"my info empty", 401, "", {{k903, 401, Payload::None, 0, true}}},
        // Cut off in transfer: what was read before the cut is never taken for a list.
        {"bought games cut off", 432, R"({"status":0,"data":{"count":2,"page":1,"mygameList":[{"gameID":1},{"gam)",
         {{k903, 432, Payload::None, 0, true}}},
    };
    return cases;
}

// Each field is compared separately under SCOPED_TRACE, so a failure names the case and the field
// that differs.
void CheckPost(const RespRecord& got, const Expect& want, const std::string& name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(got.msgId, want.msgId);
    EXPECT_EQ(got.cmd, want.param0);
    EXPECT_EQ(got.count, want.count);
    // Only the presence of a tag copy is checked here; its contents are checked by the caller.
    EXPECT_EQ(got.userData != nullptr, want.tag);
    // Every post, whatever its payload, is released through ReleaseReplyParams; the payload kind
    // only decides the free function it hands on.
    EXPECT_EQ(got.cleanup, &ReleaseReplyParams);
    switch (want.payload) {
    case Payload::None:
        EXPECT_EQ(got.payload, nullptr);
        break;
    case Payload::Value1:
        EXPECT_EQ(got.payload, reinterpret_cast<void*>(1));
        EXPECT_EQ(got.payloadFree, nullptr);
        break;
    case Payload::Value2:
        EXPECT_EQ(got.payload, reinterpret_cast<void*>(2));
        EXPECT_EQ(got.payloadFree, nullptr);
        break;
    case Payload::Record:
        EXPECT_NE(got.payload, nullptr);
        EXPECT_EQ(got.payloadFree, &FreeReplyRecord);
        break;
    case Payload::Set:
        EXPECT_NE(got.payload, nullptr);
        EXPECT_EQ(got.payloadFree, &FreePCConfigListSet);
        break;
    case Payload::Text:
        // ASSERT returns from CheckPost before the null payload would be dereferenced as a
        // wstring.
        ASSERT_NE(got.payload, nullptr);
        EXPECT_EQ(got.payloadFree, nullptr);
        EXPECT_EQ(*static_cast<std::wstring*>(got.payload), want.text);
        break;
    }
}

}  // namespace

// Each case gets a fresh router, poster and tag, so no post or release carries over from the case
// before.
TEST(ReplyParsing, EveryCommandGivesItsMessages)
{
    for (const Case& c : Cases()) {
        // The counter is global, so it is reset before each case; a case's count then covers only
        // its own tag copy.
        g_tagReleases = 0;
        {
            Router r;
            const RequestUserData tag = MakeTag("case", 11, 22);
            r.Complete(c.cmd, c.reply, &tag);
            // An ASSERT here ends the whole test at the first case with the wrong number of posts,
            // so the indexed checks below never run past the posts that exist.
            ASSERT_EQ(r.poster.posts.size(), c.expects.size()) << c.name;
            for (size_t i = 0; i < c.expects.size(); ++i) {
                CheckPost(r.poster.posts[i], c.expects[i], c.name);
                // The tag a post carries is a copy holding the same fields as the caller's block,
                // not that block itself.
                if (RequestUserData* copy = r.poster.posts[i].userData) {
                    EXPECT_STREQ(copy->tag, "case");
                    EXPECT_EQ(copy->data1, 11);
                    EXPECT_EQ(copy->data2, 22);
                }
            }
            // No message took the tag: the release of the request released it.
            if (c.expects.empty()) {
                EXPECT_EQ(g_tagReleases, 1) << c.name;
            }
        }
        // Checked after the scope, when the poster's destructor has released every posted result:
        // for "bought games with page" two posts go out but only the first holds the tag, so the
        // count is still 1.
        EXPECT_EQ(g_tagReleases, 1) << c.name << ": the tag is released exactly once";
    }
}

// A command without a parser by design (the action report, whose reply carries
// nothing for its caller, sent every few seconds while signed in) is no
// warning; a command the router does not know still is, once per reply.
TEST(ReplyParsing, OnlyACommandWithoutItsParserIsWarnedOf)
{
    namespace fs = std::filesystem;
    // The file name carries the process id, so two test processes running at once do not count
    // each other's warnings.
    const std::string log = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath()) + "reqcore-parsing-" + std::to_string(::getpid()) + ".log";
    fs::remove(log);
    // Logging goes to the file at Debug level; the warnings below are read back from that file.
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Debug, "ReqCoreTest", Util::StringEncoding::fromUtf8(log), nullptr),
              0);
    // Reads the whole log each time and counts every occurrence of the warning text, starting each
    // search one byte past the last hit so that no hit is counted twice.
    const auto warnings = [&] {
        std::ifstream in(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t n = 0;
        for (size_t at = text.find("not found parsing function"); at != std::string::npos;
             at = text.find("not found parsing function", at + 1))
            ++n;
        return n;
    };
    struct Row {
        int32_t cmd;
        size_t warned;
    } rows[] = {{E_TVRCMD_PARAMO_ACTION_REPORT, 0}, {499, 1}};
    for (const Row& row : rows) {
        Router r;
        const size_t before = warnings();
        const RequestUserData tag = MakeTag("row", 1, 2);
        g_tagReleases = 0;
        // A reply with code 200 is used for both rows, so a warning can only come from the missing
        // parser, not from a failed reply.
        r.Complete(row.cmd, R"({"code":200})", &tag, 45);
        // Only the difference from the count before the row is checked, so warnings from the first
        // row do not spill into the second.
        EXPECT_EQ(warnings() - before, row.warned) << row.cmd;
        EXPECT_TRUE(r.poster.posts.empty()) << row.cmd;
        // Neither command posts, so the release of the request is what frees the tag copy, once.
        EXPECT_EQ(g_tagReleases.load(), 1) << row.cmd;
    }
    // The logger is shut down before the file is removed, so no handle still writes to it.
    Util::Log::shutdown();
    fs::remove(log);
}

// One router takes all three failures, so the posts are checked in order: a JSON body reporting
// failure gives the value 1 and count 1, while HTML and an empty body give null and count 0.
TEST(ReplyParsing, FailedRequestsGive903)
{
    g_tagReleases = 0;
    Router r;
    const RequestUserData tag = MakeTag("fail");
    r.Fail(439, R"({"status":404,"message":"no route"})", &tag);  // a reply that reports failure
    r.Fail(440, "<html>Internal Server Error</html>", &tag);       // no usable reply
    r.Fail(402, "", &tag);
    ASSERT_EQ(r.poster.posts.size(), 3u);
    CheckPost(r.poster.posts[0], {k903, 439, Payload::Value1, 1, true}, "json body");
    CheckPost(r.poster.posts[1], {k903, 440, Payload::None, 0, true}, "html body");
    CheckPost(r.poster.posts[2], {k903, 402, Payload::None, 0, true}, "empty body");
    // The router is still alive here, so the poster has not yet released its results; every tag
    // copy is still held by a posted message.
    EXPECT_EQ(g_tagReleases, 0) << "the tags went with the messages";
}

// Options 1, 2, 5 and 4, each with a null context, go through completion, error and release
// without any post.
TEST(ReplyParsing, RequestsOfOthersAreLeftToThem)
{
    Router r;
    tolvaren::ParsingObject reply(R"({"code":200,"data":{"sid":"x"}})");
    httpengine::RequestDetails details;
    // The login object's token requests, an unknown option 5, and a task without wrapper.
    for (unsigned option : {1u, 2u, 5u, 4u}) {
        tolvaren::UserTaskInfo task = Router::Task("login_oauth", nullptr);
        r.router->onDelegateComplated(option, "", &reply, &task, &details);
        r.router->onDelegateErrored(option, 1, 7, &reply, &task, &details);
        r.router->onTaskWillRelease(option, &task);
    }
    // A foreign task whose context is not a wrapper of ours is never taken for one.
    int foreign = 0;
    // The context is a stack int; if the router took it for a wrapper, its release would delete an
    // object that was never allocated.
    tolvaren::UserTaskInfo task = Router::Task("verify_token", &foreign);
    r.router->onDelegateComplated(4, "", &reply, &task, &details);
    r.router->onDelegateErrored(4, 2, 500, &reply, &task, &details);
    r.router->onTaskWillRelease(4, &task);
    EXPECT_TRUE(r.poster.posts.empty());
}

// A request released without an ending (CancelAll: only the release fires)
// still ends for its caller with one 903 carrying its tag; one that ended posts
// nothing more at its release.
TEST(ReplyParsing, ReleasedWithoutResultEndsWithOne903)
{
    // Only the release fires, as under CancelAll, so the wrapper never recorded an ending.
    g_tagReleases = 0;
    {
        Router r;
        const RequestUserData tag = MakeTag("cancelled");
        tolvaren::UserTaskInfo task = Router::Task("request_task", new TvrReqTaskWrap(432, CopyRequestUserData(&tag)));
        r.router->onTaskWillRelease(38, &task);
        ASSERT_EQ(r.poster.posts.size(), 1u);
        EXPECT_EQ(r.poster.posts[0].msgId, 903u);
        EXPECT_EQ(r.poster.posts[0].cmd, 432);
        EXPECT_EQ(r.poster.posts[0].payload, nullptr);
        EXPECT_NE(r.poster.posts[0].userData, nullptr);
        // The tag is still held by the posted message, so it has not been released yet.
        EXPECT_EQ(g_tagReleases, 0) << "the result message holds the tag";
    }
    // The poster's destructor has run at the end of the scope, releasing the message and with it
    // the tag, once.
    EXPECT_EQ(g_tagReleases, 1) << "released once, with the result";

    Router r;
    tolvaren::ParsingObject reply(R"({"status":1,"msg":"no"})");
    httpengine::RequestDetails details;
    const RequestUserData tag = MakeTag("failed");
    tolvaren::UserTaskInfo task = Router::Task("request_task", new TvrReqTaskWrap(432, CopyRequestUserData(&tag)));
    // The error marks the wrapper as ended, so the release that follows adds no cancellation 903.
    r.router->onDelegateErrored(38, 2, 500, &reply, &task, &details);
    r.router->onTaskWillRelease(38, &task);
    // One post only: the error's own 903, with no second one from the release.
    EXPECT_EQ(r.poster.posts.size(), 1u) << "the error's result only";
}

// The network plug-in's own-user request: 901/401 only for "code" 200.
TEST(ReplyParsing, MyselfInfoPostsSuccessOnlyForCode200)
{
    // Each row gives the reply body, the expected message, the payload kind and the count.
    struct Row {
        const char* reply;
        uint32_t msgId;
        Payload payload;
        int32_t count;
    };
    // The rows cover a full record, a record with no data object, failure code 401, code 2^32 +
    // 200 which must not pass for 200, and a body that is not JSON.
    const Row rows[] = {
        {R"({"code":200,"data":{"user_id":"10001","user_name":"demo"}})", k901, Payload::Record, 1},
        {R"({"code":200})", k901, Payload::Record, 1},  // an empty record
        {R"({"code":401,"info":"会话无效"})", k903, Payload::Value1, 1},
        {R"({"code":4294967496,"data":{"user_id":"10001"}})", k903, Payload::Value1, 1},
        {"<html>502</html>", k903, Payload::None, 0},
    };
    for (const Row& row : rows) {
        Router r;
        tolvaren::ParsingObject reply(row.reply);
        // This request has no wrapper; the router recognises it as the own-user request, and the
        // tag in its result is made by the parser.
        tolvaren::UserTaskInfo task = Router::Task("GET_MYSELFINFO", nullptr);
        httpengine::RequestDetails details;
        r.router->onDelegateComplated(3, "", &reply, &task, &details);
        ASSERT_EQ(r.poster.posts.size(), 1u) << row.reply;
        const RespRecord& got = r.poster.posts[0];
        EXPECT_EQ(got.msgId, row.msgId) << row.reply;
        EXPECT_EQ(got.cmd, 401);
        EXPECT_EQ(got.count, row.count);
        ASSERT_NE(got.userData, nullptr);
        // The tag is created for the result rather than copied from a caller, so it carries no
        // release function and releasing the result calls nothing back.
        EXPECT_STREQ(got.userData->tag, "get_myselfinfo");
        EXPECT_EQ(got.userData->release, nullptr);
        if (row.payload == Payload::Record) {
            EXPECT_EQ(got.payloadFree, &FreeReplyRecord);
            ASSERT_NE(got.payload, nullptr);
        } else {
            // Value1 must be the integer 1 in the pointer; None must be null.
            EXPECT_EQ(got.payload, row.payload == Payload::Value1 ? reinterpret_cast<void*>(1) : nullptr);
        }
    }
}

TEST(ReplyParsing, OversizedListIsRefusedWith903)
{
    // Empty elements cost the reply three bytes each but a record each: the list is
    // refused before anything is allocated, and no page record goes out.
    const size_t n = reply_records::MaxRecords<GameInfoRecord>() + 1;
    // The count field is set to n as well, so the list is refused because of its real length, not
    // because of a mismatch with count.
    std::string reply = R"({"status":0,"data":{"count":)" + std::to_string(n) + R"(,"page":1,"mygameList":[)";
    for (size_t i = 0; i < n; ++i)
        reply += i == 0 ? "{}" : ",{}";
    reply += "]}}";
    g_tagReleases = 0;
    {
        Router r;
        const RequestUserData tag = MakeTag("huge");
        r.Complete(432, reply.c_str(), &tag);
        ASSERT_EQ(r.poster.posts.size(), 1u);
        // A single 903 with a null payload: no page record goes out before the refusal.
        CheckPost(r.poster.posts[0], {k903, 432, Payload::None, 0, true}, "oversized");
    }
    EXPECT_EQ(g_tagReleases, 1);
    // The limit keeps the largest list of records below 2^30 bytes.
    EXPECT_LT(reply_records::MaxRecords<GameInfoRecord>() * sizeof(GameInfoRecord), size_t{1} << 30);
}

// Completions and errors are counted per option whatever the task, including tasks without
// wrappers.
TEST(ReplyParsing, StatisticsCountPerOption)
{
    Router r;
    tolvaren::ParsingObject reply(R"({"code":200})");
    tolvaren::UserTaskInfo task = Router::Task("other", nullptr);
    httpengine::RequestDetails details;
    // Each call lasts 1040 − 1000 = 40, which is the T value expected for both options.
    details.startTime = 1000;
    details.responseTime = 1040;
    r.router->onDelegateComplated(4, "", &reply, &task, &details);
    r.router->onDelegateComplated(4, "", &reply, &task, &details);
    r.router->onDelegateErrored(4, 2, 500, &reply, &task, &details);
    r.router->onDelegateErrored(38, 0, 0, &reply, &task, &details);
    // Option 4 has one error with code 2 under F and two completions under S; option 38's error
    // with code 0 is counted under S, not F. Count is all four calls, and 240 per minute is 4 × 60
    // over a Duration of 1.
    EXPECT_EQ(r.router->StatisticText(), "M:4 F:1 S:2 T:40\nM:38 F:0 S:1 T:40\nCount:4 Duration:1 240 per minute");
}

TEST(ReqMethodNumber, TestHttpReadsOnlyWithinTheRecord)
{
    // A null record and a string shorter than 258 characters both give 0, with nothing read past
    // the terminator.
    EXPECT_EQ(CTvrReqMethod::TestHttpNumber(nullptr), 0);
    EXPECT_EQ(CTvrReqMethod::TestHttpNumber("12345"), 0);  // far shorter than 258 characters
    std::string record(257, 'x');
    // With 257 characters the 258th is the terminator, so there is no number to read and the
    // result is 0.
    EXPECT_EQ(CTvrReqMethod::TestHttpNumber(record.c_str()), 0);  // the 258th is the terminator
    record += "-9000000000tail";
    // The number starts at the 258th character and reading stops at "tail"; −9000000000 lies
    // outside 32 bits, so the value must come back whole in 64 bits.
    EXPECT_EQ(CTvrReqMethod::TestHttpNumber(record.c_str()), -9000000000LL);
}
