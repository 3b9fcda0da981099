// The request core as the client runs it: the real application core with its
// plug-in loader, the common library's message queue registered as
// "core_msgqueue", the plug-in libTvrRequestCore.so and the shared service object
// (started here, as the network plug-in would) talking to the development platform
// server on loopback. Results are read where the client reads them: in the queue's
// dispatch on this (the "user-interface") thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DevServerEnvironment.h"
#include "IEvent.h"
#include "IModuleUnload.h"
#include "IPluginMagr.h"
#include "ITolvaren.h"
#include "ITvrReqCore.h"
#include "TvrReplyRecords.h"
#include "appcore/AppCoreExports.h"
#include "comm/MsgQueue.h"
#include "util/StringEncoding.h"

namespace {

// One deadline for every wait in this file: dispatch loops, push counting and the wait for the
// server to see stalled requests.
constexpr auto kWait = std::chrono::seconds(60);
// The session the development server knows; "nobody" is used below as one it does not know.
const char* const kSession = "demo-session-10001";

using servertest::g_server;

// Registered once for the whole program; gtest owns the environment, and SetUp asserts that it has
// set g_server.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

// Release calls of the request tags, by the tag's data1.
std::mutex g_releaseLock;
// Counts, per tag data1, how often a tag's release function ran. It is read under g_releaseLock
// because CountRelease locks it too.
std::map<intptr_t, int> g_releases;

// Checks that the release function is handed pointers into the block itself, then counts the
// release under data1.
extern "C" void CountRelease(RequestUserData* block, intptr_t* data1, intptr_t* data2)
{
    EXPECT_EQ(data1, &block->data1);
    EXPECT_EQ(data2, &block->data2);
    std::lock_guard<std::mutex> hold(g_releaseLock);
    ++g_releases[*data1];
}

// An id that was never released reads as 0.
int Releases(intptr_t id)
{
    std::lock_guard<std::mutex> hold(g_releaseLock);
    const auto found = g_releases.find(id);
    return found == g_releases.end() ? 0 : found->second;
}

// One dispatched result as a handler saw it.
struct Seen {
    uint32_t hcode = 0;
    int32_t cmd = 0;
    // For failed results this is 0 or 1, which tells a reply that reported failure from no usable
    // reply.
    intptr_t param1 = 0;
    int32_t count = 0;
    std::string tag;    // "" when param3 was null
    intptr_t id = 0;    // the tag's data1
    std::wstring text;  // a text payload, or what the test read from the record
};

// Picks results whose param1 is a heap std::wstring. For a success result the same command can be
// either: 437 with a bought game comes as a record with a cbContext, while the not-bought message
// comes as text with a null cbContext.
bool CarriesText(uint32_t hcode, int32_t cmd, void* cbContext)
{
    if (hcode == E_EVENT_HCODE_TVR_CMD_LOGIN)
        return true;
    if (hcode != E_EVENT_HCODE_TVR_CMD_SUCCESS || cbContext != nullptr)
        return false;
    return cmd == 402 || cmd == 433 || cmd == 436 || cmd == 437 || cmd == 441 || cmd == 442;
}

// What a test looks at in a record: one or two telling fields.
std::wstring Describe(int32_t cmd, const void* payload, int32_t count)
{
    // A null payload describes as "", which is what the expectations give for result kinds that
    // carry nothing.
    if (payload == nullptr)
        return L"";
    switch (cmd) {
    case 401: {
        const auto* u = static_cast<const UserInfoRecord*>(payload);
        return std::wstring(u->user_name) + L"|" + u->user_nick + L"|" + std::to_wstring(u->user_avatar_id);
    }
    case 403:
        return std::to_wstring(static_cast<const HonorRecord*>(payload)->level);
    case 444:
    case 445: {
        const auto* p = static_cast<const ListPageRecord*>(payload);
        return std::to_wstring(p->count) + L"/" + std::to_wstring(p->page);
    }
    case 432:
    case 433:
    case 434:
    case 437: {
        const auto* g = static_cast<const GameInfoRecord*>(payload);
        std::wstring out;
        for (int32_t i = 0; i < count; ++i)
            out += (i ? L"," : L"") + std::to_wstring(g[i].gameID) + L":" + g[i].gameName;
        return out;
    }
    case 435: {
        const auto* g = static_cast<const RecommendGameRecord*>(payload);
        std::wstring out;
        for (int32_t i = 0; i < count; ++i)
            out += (i ? L"," : L"") + std::wstring(g[i].gameName) + L":" + g[i].gamePrice;
        return out;
    }
    case 438: {
        const auto* s = static_cast<const PCConfigListSet*>(payload);
        // Assumes all four lists are present and os has at least one item. The development
        // server's data gives "3,3,3,2|Windows 10=100".
        return std::to_wstring(s->gc->count) + L"," + std::to_wstring(s->directx->count) + L"," +
               std::to_wstring(s->cpu->count) + L"," + std::to_wstring(s->os->count) + L"|" + s->os->items[0].name +
               L"=" + std::to_wstring(s->os->items[0].value);
    }
    case 439: {
        const auto* r = static_cast<const PCRequirementRecord*>(payload);
        return std::wstring(r[0].cpu) + L"|" + std::to_wstring(r[0].mem) + L"|" + r[1].os;
    }
    case 440: {
        const auto* u = static_cast<const UpdateInfoRecord*>(payload);
        return std::wstring(u->update_type) + L"|" + u->version;
    }
    default:
        // An unexpected command shows up as "?" in a failed comparison.
        return L"?";
    }
}

// The queue's one message callback, standing in for the network plug-in's bridge
// and the handler that consumes each result: it copies what it needs, deletes text
// payloads, and leaves records and tags to the message's release callback.
class Collector : public IAPP_msgqueue::IMsgCallBack {
public:
    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override
    {
        if (reqCore != nullptr) {
            // The request core is first given each message, as the bridge would; it must not claim
            // any.
            EXPECT_FALSE(reqCore->HandleMessage(msg)) << "the request core consumes no message";
        }
        Seen seen;
        seen.hcode = msg->hcode;
        // param0 carries the command and param2 the count as integers inside the pointers.
        seen.cmd = static_cast<int32_t>(reinterpret_cast<intptr_t>(msg->param0));
        seen.param1 = reinterpret_cast<intptr_t>(msg->param1);
        seen.count = static_cast<int32_t>(reinterpret_cast<intptr_t>(msg->param2));
        if (const auto* tag = static_cast<const RequestUserData*>(msg->param3)) {
            seen.tag = tag->tag;
            seen.id = tag->data1;
        }
        EXPECT_EQ(msg->levelRange, 4u);
        if (CarriesText(msg->hcode, seen.cmd, msg->cbContext)) {
            auto* text = static_cast<std::wstring*>(msg->param1);
            if (text != nullptr)
                seen.text = *text;
            // Text payloads belong to this handler: it deletes them here, while the release
            // callback frees only records and tags.
            delete text;
        } else if (msg->hcode == E_EVENT_HCODE_TVR_CMD_SUCCESS && seen.cmd != 400) {
            // Record results must bring the callback that frees them.
            EXPECT_EQ(msg->paramCallBack != nullptr, true);
            seen.text = Describe(seen.cmd, msg->param1, seen.count);
        }
        seen_.push_back(seen);
    }

    std::vector<Seen> seen_;
    ITvrReqCore* reqCore = nullptr;
};

// What the main core does for the loader: a plug-in's queued messages are
// released before its library is closed.
struct UnloadHook : IAPP_interface::IModuleUnload {
    // Adds up how many queued messages the queue released for the module; the unload test expects
    // 2.
    void BeforeModuleUnload(void* module) override
    {
        if (queue != nullptr)
            released += queue->ReleaseModule(module);
    }
    IAPP_msgqueue::CMsgQueue* queue = nullptr;
    int released = 0;
};

class RequestCoreTest : public ::testing::Test {
protected:
    // Order matters here. The queue is registered as "core_msgqueue" and the unload hook is in
    // place before the plug-in loads, so the plug-in finds both. Faults armed by an earlier test
    // are cleared last.
    void SetUp() override
    {
        ASSERT_NE(g_server, nullptr);
        {
            std::lock_guard<std::mutex> hold(g_releaseLock);
            g_releases.clear();
        }
        m_service = tolvaren::TvrFactory::getTolvaren();
        ASSERT_EQ(m_service->Start(), 0);
        m_core = Instance_CreateIAppCore();
        ASSERT_NE(m_core, nullptr);
        m_queue = IAPP_msgqueue::CreateMsgQueue();
        m_queueHandle = m_core->RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(m_queue.get()));
        ASSERT_NE(m_queueHandle, nullptr);
        m_queue->AddCallBack(&m_collector);
        m_unload.queue = m_queue.get();
        m_unloadHandle =
            m_core->RegisterInterface(L"core_moduleunload", static_cast<IAPP_interface::IModuleUnload*>(&m_unload));
        ASSERT_NE(m_unloadHandle, nullptr);
        void* found = nullptr;
        ASSERT_EQ(m_core->QueryInterface(L"core_pluginmagr", &found), 0);
        m_loader = static_cast<IAPP_interface::IPluginMagr*>(found);
        ASSERT_EQ(m_loader->LoadPlugin(TVR_REQCORE_PLUGIN), 0);
        found = nullptr;
        ASSERT_EQ(m_core->QueryInterface(L"tvr_reqcore", &found), 0);
        m_reqCore = static_cast<ITvrReqCore*>(found);
        m_methods = m_reqCore->GetReqMethod();
        ASSERT_NE(m_methods, nullptr);
        m_collector.reqCore = m_reqCore;
        g_server->clearFaults();
    }

    // Unloading must unregister "tvr_reqcore", and every tag this test made, ids 1 to m_nextId -
    // 1, must have been released exactly once. This covers refused, cancelled, dropped and
    // unloaded requests alike.
    void TearDown() override
    {
        // Every request has ended once its tag was released; drain what is left.
        Drain();
        m_collector.reqCore = nullptr;
        // m_loader is still null when SetUp failed before finding the loader. UnloadPlugin is also
        // called after a test that already unloaded the plug-in; its return is not checked here.
        if (m_loader != nullptr)
            m_loader->UnloadPlugin(TVR_REQCORE_PLUGIN);
        void* found = nullptr;
        EXPECT_NE(m_core->QueryInterface(L"tvr_reqcore", &found), 0) << "unregistered at shut-down";
        m_core->UnregisterInterface(m_unloadHandle);
        if (m_queue) {
            m_queue->RemoveCallBack(&m_collector);
            m_queue->RemoveAll(false);
            m_core->UnregisterInterface(m_queueHandle);
        }
        m_queue.reset();
        m_service.reset();
        for (intptr_t id = 1; id < m_nextId; ++id) {
            EXPECT_EQ(Releases(id), 1) << "tag " << id << " is released exactly once";
        }
    }

    // A new tag with a release function; its data1 names it.
    RequestUserData Tag(const char* name)
    {
        // The tag is zeroed first so the strncpy, which copies at most one byte less than the
        // array, always leaves a terminator.
        RequestUserData tag;
        std::memset(&tag, 0, sizeof(tag));
        std::strncpy(tag.tag, name, sizeof(tag.tag) - 1);
        // data1 numbers the tags from 1 in creation order; TearDown walks exactly that range.
        tag.data1 = m_nextId++;
        tag.data2 = 77;
        tag.release = CountRelease;
        return tag;
    }

    // Dispatches until done() holds (false after the deadline).
    bool DispatchUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // A zero return is taken as an empty queue, and the loop sleeps 2 ms instead of
            // spinning.
            if (m_queue->CallMsgQueue(1) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Waits until the queue's handle has counted n accepted pushes.
    static bool WaitForPushes(int fd, uint64_t n)
    {
        // Each 8-byte read yields a count of pushes since the last read, and the counts are added
        // up. The 100 ms poll keeps the deadline checked while nothing arrives.
        uint64_t pushes = 0;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (pushes < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                uint64_t count = 0;
                if (::read(fd, &count, sizeof count) == sizeof count)
                    pushes += count;
            }
        }
        return pushes >= n;
    }
    void Drain()
    {
        // Dispatches one message at a time until a call dispatches none.
        if (m_queue)
            while (m_queue->CallMsgQueue(1) > 0) {
            }
    }
    // The results of the request tagged id: waits for messages results and the
    // release of its tag.
    std::vector<Seen> Results(intptr_t id, size_t messages)
    {
        const size_t before = m_collector.seen_.size();
        // Waits for both conditions, since the messages and the tag's release need not happen
        // together. The Drain that follows picks up any extra messages, so Check sees a wrong
        // count instead of missing it.
        EXPECT_TRUE(DispatchUntil([&] { return m_collector.seen_.size() >= before + messages && Releases(id) == 1; }))
            << "request " << id << " did not end";
        Drain();
        // Only the messages dispatched since the call started are returned.
        std::vector<Seen> out(m_collector.seen_.begin() + static_cast<long>(before), m_collector.seen_.end());
        return out;
    }

    boost::shared_ptr<tolvaren::ITolvaren> m_service;
    IAPP_interface::IAppCore* m_core = nullptr;
    // The test owns the queue. The core only holds the registration m_queueHandle, which TearDown
    // removes before the queue is destroyed.
    std::unique_ptr<IAPP_msgqueue::CMsgQueue> m_queue;
    void* m_queueHandle = nullptr;
    UnloadHook m_unload;
    void* m_unloadHandle = nullptr;
    IAPP_interface::IPluginMagr* m_loader = nullptr;
    ITvrReqCore* m_reqCore = nullptr;
    ITvrReqMethod* m_methods = nullptr;
    Collector m_collector;
    intptr_t m_nextId = 1;
};

struct Expected {
    uint32_t hcode;
    int32_t cmd;
    int32_t count;
    bool tag;            // carries the request's tag
    std::wstring text;   // text payload or record description; "*" for any non-empty
};

struct MethodCase {
    const char* name;
    std::function<int(ITvrReqMethod*, const RequestUserData*)> call;
    // An empty list means the request ends without any message, though its tag is still released
    // once.
    std::vector<Expected> results;
};

std::vector<MethodCase> MethodCases()
{
    // A request can post more than one message. GetMyBougthGames posts a tagged 444 page record
    // ("3/1" with count 0), then an untagged 432 list of 3 games. Only the first message of a
    // request carries its tag.
    const std::string base = g_server->httpBase();
    return {
        {"GetUserInfomation", [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetUserInfomation(kSession, t); },
         {{901, 401, 1, true, L"demo|演示玩家|3"}}},
        {"TestHttp", [](ITvrReqMethod* m, const RequestUserData* t) { return m->TestHttp("10001", "", t); },
         {{901, 400, 1, true, L""}}},
        {"OpenStorePage", [](ITvrReqMethod* m, const RequestUserData* t) { return m->OpenStorePage(t); }, {}},
        {"PingSession", [](ITvrReqMethod* m, const RequestUserData* t) { return m->PingSession(kSession, t); },
         {{901, 403, 1, true, L"3"}}},
        {"PingSession (unknown session)",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->PingSession("nobody", t); },
         {{901, 402, 0, true, L"会话无效"}}},
        {"GetMyBougthGames", [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetMyBougthGames("10001", 1, 50, t); },
         {{901, 444, 0, true, L"3/1"}, {901, 432, 3, false, L"101:星海远征,102:铁骑传说,103:Pixel Garden"}}},
        {"GetNewBougthGames",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetNewBougthGames("10001", {103, 101}, t); },
         {{901, 433, 2, true, L"101:星海远征,103:Pixel Garden"}}},
        {"CheckPurchaseGameByGameId (bought)",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->CheckPurchaseGameByGameId("10001", 102, t); },
         {{901, 437, 1, true, L"102:铁骑传说"}}},
        {"CheckPurchaseGameByGameId (not bought)",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->CheckPurchaseGameByGameId("10001", 104, t); },
         {{901, 437, 0, true, L"您尚未购买该游戏"}}},
        {"GetRecentlyPlayGames",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetRecentlyPlayGames("10001", 1, 50, 30, t); },
         {{901, 445, 0, true, L"2/1"}, {901, 434, 2, false, L"101:星海远征,103:Pixel Garden"}}},
        {"GetMyRecommendGames", [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetMyRecommendGames(1, 10, t); },
         {{901, 435, 2, true, L"雪原猎人:25.00,Clockwork Harbor:58.00"}}},
        {"UploadPCConfigure",
         [](ITvrReqMethod* m, const RequestUserData* t) {
             // A successful upload posts nothing; only the tag's release shows the request has
             // ended.
             return m->UploadPCConfigure(kSession, "Core i5", "GTX 1060", "8192", "DirectX 11", "Debian 12", "SN-1", t);
         },
         {}},
        {"ReportMyGamePlayTime",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->ReportMyGamePlayTime("10001", 101, 60, 7320, t); },
         {{901, 436, 0, true, L"已记录"}}},
        {"GetPCConfigList", [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetPCConfigList(t); },
         {{901, 438, 0, true, L"3,3,3,2|Windows 10=100"}}},
        {"GetGameConfig", [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetGameConfig(101, t); },
         {{901, 439, 2, true, L"Core i5-8400|8192|Windows 7"}}},
        {"ActionReport",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->ActionReport("2001", "1", "a", "b", "c", kSession, t); },
         {}},
        {"CheckUpdate",
         [base](ITvrReqMethod* m, const RequestUserData* t) {
             // The update check is given a full address on the development server; the first
             // argument stays empty.
             const std::string url = base + "/api/chkversion?version=1.0.0.1&checktype=manualcheck";
             return m->CheckUpdate("", url.c_str(), t);
         },
         {{901, 440, 1, true, L"NoUpdate|1.0.0.2"}}},
        {"GetClientUUID", [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetClientUUID(kSession, "SN-new", t); },
         {{901, 441, 0, true, L"need_key"}}},
        {"RegisterClientWithPublicKey",
         [](ITvrReqMethod* m, const RequestUserData* t) {
             return m->RegisterClientWithPublicKey(kSession, "SN-e2e", "PUBLIC-KEY", t);
         },
         {{901, 442, 0, true, L"*"}}},
        {"GetLoginSid", [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetLoginSid(t); },
         {{902, 448, 0, true, L"*"}}},
    };
}

void Check(const std::vector<Seen>& got, const std::vector<Expected>& want, const std::string& tag, intptr_t id)
{
    // A wrong number of messages stops the comparison before any index is read.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].hcode, want[i].hcode);
        EXPECT_EQ(got[i].cmd, want[i].cmd);
        EXPECT_EQ(got[i].count, want[i].count);
        // A message that must not carry the tag is expected with "", which is what Collector
        // records for a null param3.
        EXPECT_EQ(got[i].tag, want[i].tag ? tag : std::string());
        if (want[i].tag) {
            EXPECT_EQ(got[i].id, id);
        }
        if (want[i].text == L"*") {
            EXPECT_FALSE(got[i].text.empty());
        } else {
            EXPECT_EQ(got[i].text, want[i].text);
        }
    }
}

}  // namespace

TEST_F(RequestCoreTest, EveryRequestMethodReachesItsMessage)
{
    // The cases run one after another, each waiting for its request to end, so the results of two
    // requests never mix.
    for (const MethodCase& c : MethodCases()) {
        SCOPED_TRACE(c.name);
        const RequestUserData tag = Tag(c.name);
        ASSERT_EQ(c.call(m_methods, &tag), 0);
        Check(Results(tag.data1, c.results.size()), c.results, c.name, tag.data1);
    }
}

TEST_F(RequestCoreTest, CaptchaAddressFollowsTheLoginSession)
{
    const RequestUserData sidTag = Tag("get_loginsid");
    ASSERT_EQ(m_methods->GetLoginSid(&sidTag), 0);
    const std::vector<Seen> sid = Results(sidTag.data1, 1);
    ASSERT_EQ(sid.size(), 1u);
    ASSERT_EQ(sid[0].hcode, 902u);
    // The session identifier arrives as a wide string and is converted to UTF-8 before it is
    // passed back to RefreshVerifyCode.
    const std::string session = Util::StringEncoding::unicodeToUtf8(sid[0].text.c_str());

    const RequestUserData codeTag = Tag("refresh_code");
    ASSERT_EQ(m_methods->RefreshVerifyCode(session.c_str(), &codeTag), 0);
    const std::vector<Seen> url = Results(codeTag.data1, 1);
    ASSERT_EQ(url.size(), 1u);
    EXPECT_EQ(url[0].hcode, 902u);
    EXPECT_EQ(url[0].cmd, 449);
    EXPECT_FALSE(url[0].text.empty());

    // A null tag is allowed: the result carries a null param3.
    ASSERT_EQ(m_methods->GetLoginSid(nullptr), 0);
    // With no tag there is no release to wait for, so the wait counts messages instead: the sid,
    // the address and this one make 3.
    ASSERT_TRUE(DispatchUntil([&] { return m_collector.seen_.size() == 3; }));
    EXPECT_EQ(m_collector.seen_.back().cmd, 448);
    EXPECT_EQ(m_collector.seen_.back().tag, "");
}

TEST_F(RequestCoreTest, FailuresGive903)
{
    struct Row {
        const char* name;
        const char* faultPath;
        const char* fault;
        std::function<int(ITvrReqMethod*, const RequestUserData*)> call;
        int32_t cmd;
        intptr_t param1;
        int32_t count;
    };
    // Each row is armed on the server path it uses and gives exactly one 903 result. param1 and
    // the count are both 1 when the reply arrived and reported failure, and both 0 when no usable
    // reply came.
    const Row rows[] = {
        // The reply arrived and reported failure: param1 1.
        {"unknown game", nullptr, nullptr,
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetGameConfig(999, t); }, 439, 1, 1},
        {"wrong user", nullptr, nullptr,
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetMyBougthGames("42", 1, 50, t); }, 432, 1, 1},
        {"error status with a JSON body", "/api/pcconfig", "status:500:json",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetPCConfigList(t); }, 438, 1, 1},
        // No usable reply: param1 null.
        {"error page", "/cms/mygame/gameConfig.json", "status:502:html",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetGameConfig(101, t); }, 439, 0, 0},
        {"reply cut off", "/cms/mygame/recommendList.json", "malformed",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->GetMyRecommendGames(1, 10, t); }, 435, 0, 0},
        {"connection reset", "/api/pull.do", "reset",
         [](ITvrReqMethod* m, const RequestUserData* t) { return m->PingSession(kSession, t); }, 402, 0, 0},
        {"upload refused", nullptr, nullptr,
         [](ITvrReqMethod* m, const RequestUserData* t) {
             return m->UploadPCConfigure("nobody", "c", "g", "1", "d", "o", "SN", t);
         },
         446, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.faultPath != nullptr) {
            ASSERT_TRUE(g_server->armFault(row.faultPath, row.fault));
        }
        const RequestUserData tag = Tag(row.name);
        ASSERT_EQ(row.call(m_methods, &tag), 0);
        const std::vector<Seen> got = Results(tag.data1, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].hcode, 903u);
        EXPECT_EQ(got[0].cmd, row.cmd);
        EXPECT_EQ(got[0].param1, row.param1);
        EXPECT_EQ(got[0].count, row.count);
        EXPECT_EQ(got[0].tag, row.name);
    }
}

// CancelAll on the shared service releases every running request; each of them
// still ends for its caller, with one 903 and no reply.
TEST_F(RequestCoreTest, CancelledRequestsEndWithOne903)
{
    ASSERT_TRUE(g_server->armFault("/api/pcconfig", "stall:60000"));
    ASSERT_TRUE(g_server->armFault("/cms/mygame/recommendList.json", "stall:60000"));
    const RequestUserData config = Tag("config"), recommended = Tag("recommended");
    ASSERT_EQ(m_methods->GetPCConfigList(&config), 0);
    ASSERT_EQ(m_methods->GetMyRecommendGames(1, 10, &recommended), 0);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Waits until the server has received both requests, so CancelAll meets requests that are
    // running rather than ones not yet sent.
    while ((g_server->requests("/api/pcconfig").size() < 1 ||
            g_server->requests("/cms/mygame/recommendList.json").size() < 1) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_service->CancelAll();
    // Both tags must be released through dispatch even though no reply ever came.
    ASSERT_TRUE(DispatchUntil([&] { return Releases(config.data1) == 1 && Releases(recommended.data1) == 1; }));
    Drain();
    // Exactly one result each, a 903 without a reply.
    for (const auto& [tag, cmd] : {std::pair{"config", 438}, std::pair{"recommended", 435}}) {
        SCOPED_TRACE(tag);
        std::vector<Seen> got;
        for (const Seen& seen : m_collector.seen_)
            if (seen.tag == tag)
                got.push_back(seen);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].hcode, 903u);
        EXPECT_EQ(got[0].cmd, cmd);
        EXPECT_EQ(got[0].param1, 0);
    }
}

TEST_F(RequestCoreTest, DuplicateIsRefusedAndItsTagReleasedAtOnce)
{
    // The 1.5 s delay keeps the first request running while the identical second one is made.
    ASSERT_TRUE(g_server->armFault("/cms/mygame/recommendList.json", "delay:1500"));
    const RequestUserData first = Tag("first");
    const RequestUserData second = Tag("second");
    ASSERT_EQ(m_methods->GetMyRecommendGames(1, 10, &first), 0);
    // The duplicate is refused with 17 and its tag is released within the call, before any
    // dispatch.
    EXPECT_EQ(m_methods->GetMyRecommendGames(1, 10, &second), 17);
    EXPECT_EQ(Releases(second.data1), 1) << "a refused request's tag is released by the call";
    const std::vector<Seen> got = Results(first.data1, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, "first");
    // Missing arguments are refused the same way.
    const RequestUserData third = Tag("third");
    // An empty session is refused with 5 in the same way.
    EXPECT_EQ(m_methods->PingSession("", &third), 5);
    EXPECT_EQ(Releases(third.data1), 1);
}

TEST_F(RequestCoreTest, ResultsTheQueueRefusesOrDropsAreReleased)
{
    // Refused: the queue is stopped when the result arrives.
    ASSERT_TRUE(g_server->armFault("/api/pcconfig", "delay:300"));
    const RequestUserData refused = Tag("refused");
    ASSERT_EQ(m_methods->GetPCConfigList(&refused), 0);
    // The queue is stopped while the reply is still delayed, so the result arrives at a stopped
    // queue and is refused. The tag must still be released.
    m_queue->Stop();
    ASSERT_TRUE(DispatchUntil([&] { return Releases(refused.data1) == 1; }));
    m_queue->Start();

    // A text result refused the same way: its string is deleted, not leaked.
    ASSERT_TRUE(g_server->armFault("/cms/mygame/gameTime.json", "delay:300"));
    const RequestUserData text = Tag("refused text");
    ASSERT_EQ(m_methods->ReportMyGamePlayTime("10001", 101, 1, 1, &text), 0);
    m_queue->Stop();
    ASSERT_TRUE(DispatchUntil([&] { return Releases(text.data1) == 1; }));
    m_queue->Start();

    // Dropped: results still queued when the queue is emptied without dispatch are
    // released all the same.
    const int fd = m_queue->getHandle();
    ASSERT_GE(fd, 0);
    const RequestUserData dropped = Tag("dropped");
    ASSERT_EQ(m_methods->GetMyBougthGames("10001", 1, 50, &dropped), 0);
    // Two pushes mean both the page and the list messages are in the queue.
    ASSERT_TRUE(WaitForPushes(fd, 2)) << "the page and the list are queued";
    m_queue->RemoveAll(false);
    // One release for two messages, since only the page message carries the tag.
    EXPECT_EQ(Releases(dropped.data1), 1);
    EXPECT_TRUE(m_collector.seen_.empty()) << "nothing was dispatched";
}

// Replies still queued when the request core is unloaded (the client's exit:
// the queue is the main core's and outlives this plug-in) are released before
// the library goes: their release function is the plug-in's own. Afterwards the
// queue's owner empties it with nothing of the plug-in left to call.
TEST_F(RequestCoreTest, RepliesQueuedAtTheUnloadAreReleasedBeforeTheLibraryGoes)
{
    const int fd = m_queue->getHandle();
    ASSERT_GE(fd, 0);
    const RequestUserData queued = Tag("queued at unload");
    ASSERT_EQ(m_methods->GetMyBougthGames("10001", 1, 50, &queued), 0);
    ASSERT_TRUE(WaitForPushes(fd, 2)) << "the page and the list are queued";
    // The collector stops calling into the request core, whose library is about to be closed.
    m_collector.reqCore = nullptr;
    ASSERT_EQ(m_loader->UnloadPlugin(TVR_REQCORE_PLUGIN), 0);
    // Both queued messages were released by the unload hook before the library went.
    EXPECT_EQ(m_unload.released, 2);
    EXPECT_EQ(Releases(queued.data1), 1);
    // The queue is empty by now, so this has nothing of the plug-in left to call.
    m_queue->RemoveAll(false);
    EXPECT_TRUE(m_collector.seen_.empty()) << "released, not dispatched";
}

// The network plug-in's own-user request reaches the main window as 901/401 tagged
// "get_myselfinfo", and only when the reply reports success.
TEST_F(RequestCoreTest, MyselfInfoOfTheLoginObject)
{
    struct Row {
        const char* sid;
        uint32_t hcode;
        intptr_t param1Is1;
    };
    // A known session must give 901 with the user record; an unknown one must give 903 with a
    // param1 of 1, the code for a reply that reported failure.
    for (const Row row : {Row{kSession, 901u, 0}, Row{"nobody", 903u, 1}}) {
        tolvaren::UserTaskInfo task;
        std::memset(&task, 0, sizeof(task));
        std::strcpy(task.name, "get_myselfinfo");
        const size_t before = m_collector.seen_.size();
        // The call goes straight to the shared service with a task named "get_myselfinfo"; no
        // request method and no tag of the test is involved.
        ASSERT_EQ(m_service->GetMethod()->OnGetUserInfomation(row.sid, &task), 0);
        ASSERT_TRUE(DispatchUntil([&] { return m_collector.seen_.size() == before + 1; }));
        const Seen& got = m_collector.seen_.back();
        EXPECT_EQ(got.hcode, row.hcode);
        EXPECT_EQ(got.cmd, 401);
        EXPECT_EQ(got.tag, "get_myselfinfo");
        if (row.hcode == 901) {
            EXPECT_EQ(got.text, L"demo|演示玩家|3");
        } else {
            EXPECT_EQ(got.param1, 1);
        }
    }
}
