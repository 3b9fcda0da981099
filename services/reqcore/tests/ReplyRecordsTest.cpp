// What the reply records hold: texts cut to their limits on whole characters,
// numbers in their widths, lists in member order; and how result messages release
// what they carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RecordingPoster.h"
#include "ReplyRecordFill.h"
#include "TvrCallBack.h"
#include "TvrReqTaskWrap.h"
#include "tolvaren/ParsingObject.h"

using namespace reqcore_test;

namespace {

// Runs one reply of cmd through the router and hands back the first result's payload.
class OneReply {
public:
    // Feeds reply to a TvrCallBack as the completion of task 99, then ends that task. It keeps the
    // post at index post from what the router sent to the poster. Passing post = 1, for example,
    // reaches the second message of a reply that posts a page record before its list.
    OneReply(int32_t cmd, const std::string& reply, size_t post = 0)
    {
        TvrCallBack router(&poster);
        tolvaren::ParsingObject object(reply.c_str());
        tolvaren::UserTaskInfo task;
        // The task is zeroed before its name is copied in, so the name and every field the router
        // might read start empty.
        std::memset(&task, 0, sizeof(task));
        std::strcpy(task.name, "request_task");
        // The task's context carries cmd, which is how the router knows which record kind to build
        // from the same parsing object.
        task.context = new TvrReqTaskWrap(cmd, nullptr);
        httpengine::RequestDetails details;
        router.onDelegateComplated(99, "", &object, &task, &details);
        router.onTaskWillRelease(99, &task);
        // When the router posted fewer messages than post + 1, result stays value-initialised with
        // a null payload, so the ASSERT_NE checks on As() fail instead of reading past the
        // recorded posts.
        if (poster.posts.size() > post)
            result = poster.posts[post];
    }
    template <class T>
    const T* As() const { return static_cast<const T*>(result.payload); }

    RecordingPoster poster;
    RespRecord result{};
};

// Repeats whole units. A multi-byte unit such as "邮" repeated 300 times gives 900 bytes but 300
// characters, which is what the limits below are counted in.
std::string Repeat(const std::string& unit, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += unit;
    return out;
}

}  // namespace

TEST(ReplyRecords, UserInfoTextsAreCutToTheirLimits)
{
    const std::string name70 = Repeat("n", 70);
    const std::string email300 = Repeat("邮", 300);
    // user_name brings 70 letters and user_email 300 three-byte characters. user_avatar_id is 2^32
    // + 1, and user_sex and user_avatar_3 are absent so they must stay empty.
    OneReply r(401, R"({"code":200,"data":{"user_id":"10001","user_name":")" + name70 + R"(","user_nick":"演示玩家",)"
                        R"("user_email":")" + email300 + R"(","user_avatar_id":4294967297,"user_avatar_2":"a2"}})");
    const auto* u = r.As<UserInfoRecord>();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->reserved, 0);
    EXPECT_STREQ(u->user_id, L"10001");
    // 70 letters cut to the field's 64 characters.
    EXPECT_EQ(std::wstring(u->user_name), std::wstring(64, L'n'));
    EXPECT_STREQ(u->user_nick, L"演示玩家");
    // 300 characters cut to 255, counted in characters rather than in the 900 UTF-8 bytes.
    EXPECT_EQ(std::wstring(u->user_email), std::wstring(255, L'邮'));
    EXPECT_EQ(u->user_avatar_id, 1u) << "the low 32 bits of 4294967297";
    EXPECT_STREQ(u->user_avatar_2, L"a2");
    EXPECT_STREQ(u->user_sex, L"");
    EXPECT_STREQ(u->user_avatar_3, L"");
}

TEST(ReplyRecords, CuttingNeverSplitsACharacter)
{
    // 63 letters, then characters of four UTF-8 bytes: the field keeps 64 whole
    // characters, the last of them the first emoji.
    wchar_t field[65] = {};
    const std::string text = Repeat("a", 63) + "\xF0\x9F\x98\x80\xF0\x9F\x98\x81";
    // The last argument is the number of characters the field takes, here 64 of its 65 slots.
    // Tracing it: 63 'a' fill 63 slots, U+1F600 (four bytes, one wchar_t) fills the 64th, and
    // U+1F601 no longer fits, so slot 64 keeps the terminator.
    reply_records::CopyUtf8ToFixed(text, field, 64);
    EXPECT_EQ(std::wstring(field), std::wstring(63, L'a') + L"\U0001F600");
    EXPECT_EQ(field[64], L'\0');

    // A view without a terminator is read only as far as it goes.
    wchar_t small[8] = {};
    const char bytes[] = {'a', 'b', 'c', 'd'};
    // The view covers 2 of the 4 bytes and the array has no terminator, so only "ab" may be read.
    reply_records::CopyUtf8ToFixed(std::string_view(bytes, 2), small, 7);
    EXPECT_STREQ(small, L"ab");

    // Invalid UTF-8 becomes U+FFFD and never reaches past the text.
    wchar_t bad[8] = {};
    // 0xC3 opens a two-byte sequence whose second byte lies outside the view, so it is replaced
    // and the copy stops at the view's end.
    reply_records::CopyUtf8ToFixed(std::string_view("x\xC3", 2), bad, 7);
    EXPECT_STREQ(bad, L"x\uFFFD");
}

TEST(ReplyRecords, GameRecordsFollowTheirElements)
{
    const std::string regKey300 = Repeat("k", 300);
    OneReply r(433, R"({"status":0,"data":{"mygameList":[)"
                    R"({"gameID":101,"gameName":"星海远征","regKey":")" + regKey300 + R"(","zipSize":734003200,)"
                    R"("cdKyes":"XHYZ-7K2M","gameTime":7260,"vPre":true},)"
                    R"("not an object",)"
                    R"({"gameID":9007199254740993,"regPath":"","exeName":"garden.exe","vPre":1}]}})");
    // The count includes the element that is not an object, so the records stay at the same index
    // as their elements.
    ASSERT_EQ(r.result.count, 3);
    const auto* g = r.As<GameInfoRecord>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0].gameID, 101);
    EXPECT_STREQ(g[0].gameName, L"星海远征");
    // regKey brings 300 characters; the stored text is 255 characters long, with the rest of the
    // 512-unit field left zero.
    EXPECT_EQ(std::wstring(g[0].regKey), std::wstring(255, L'k')) << "255 units in a field of 512";
    EXPECT_EQ(g[0].regKey[255], L'\0');
    EXPECT_EQ(g[0].zipSize, 734003200);
    EXPECT_STREQ(g[0].cdKyes, L"XHYZ-7K2M");
    EXPECT_EQ(g[0].gameTime, 7260);
    EXPECT_TRUE(g[0].vPre);
    // A key absent from the element leaves its text empty.
    EXPECT_STREQ(g[0].regPath, L"");

    // An element that is no object leaves its record empty.
    EXPECT_EQ(g[1].gameID, 0);
    EXPECT_STREQ(g[1].gameName, L"");

    // 2^53 + 1 is not exact as a double, so this value shows the id is read as a 64-bit integer.
    EXPECT_EQ(g[2].gameID, 9007199254740993LL) << "64-bit ids stay exact";
    EXPECT_STREQ(g[2].exeName, L"garden.exe");
    EXPECT_STREQ(g[2].regPath, L"");
    EXPECT_FALSE(g[2].vPre) << "only a boolean counts";
}

// A list that comes as an object: its members in name order, each walked once.
TEST(ReplyRecords, ListAsAnObjectTakesItsMembersInOrder)
{
    // The members arrive as c, a, b, d. The records must come out as a, b, c, d, with b's null
    // value giving an empty record at index 1.
    OneReply r(433, R"({"status":0,"data":{"mygameList":{"c":{"gameID":3},"a":{"gameID":1},"b":null,)"
                    R"("d":{"gameID":4,"exeName":"d.exe"}}}})");
    ASSERT_EQ(r.result.count, 4);
    const auto* g = r.As<GameInfoRecord>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0].gameID, 1);
    EXPECT_EQ(g[1].gameID, 0) << "a null member leaves its record empty";
    EXPECT_EQ(g[2].gameID, 3);
    EXPECT_EQ(g[3].gameID, 4);
    EXPECT_STREQ(g[3].exeName, L"d.exe");
}

// Beyond the ids and names, every field the reply leaves out must be zero in all 100 records, down
// to the last unit of regKey.
TEST(ReplyRecords, LargeListsAreWholeAndZeroFilled)
{
    // 100 game records take about 4 MiB, allocated apart from the small blocks.
    std::string reply = R"({"status":0,"data":{"mygameList":[)";
    for (int i = 0; i < 100; ++i)
        reply += (i ? "," : "") + std::string(R"({"gameID":)") + std::to_string(i + 1) + R"(,"exeName":"e.exe"})";
    reply += "]}}";
    OneReply r(437, reply);
    ASSERT_EQ(r.result.count, 100);
    const auto* g = r.As<GameInfoRecord>();
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(g[i].gameID, i + 1);
        EXPECT_STREQ(g[i].exeName, L"e.exe");
        EXPECT_EQ(g[i].reserved, 0);
        EXPECT_STREQ(g[i].gameName, L"");
        EXPECT_EQ(g[i].regKey[511], L'\0');
        EXPECT_EQ(g[i].gameTime, 0);
        EXPECT_FALSE(g[i].vPre);
    }
}

TEST(ReplyRecords, PageAndHonourRecords)
{
    // The 434 reply is posted first as a 445 page record; post index 0 picks that record rather
    // than the list that follows it.
    OneReply page(434, R"({"status":0,"data":{"count":12,"page":2,"mygameHisList":[{"gameID":5}]}})");
    ASSERT_EQ(page.result.cmd, 445);
    EXPECT_EQ(page.As<ListPageRecord>()->count, 12);
    EXPECT_EQ(page.As<ListPageRecord>()->page, 2);
    EXPECT_EQ(page.As<ListPageRecord>()->reserved, 0);

    // A 402 reply carrying an honor object is posted as a 403 honour record.
    OneReply honour(402, R"({"code":200,"data":{"honor":{"level":3,"experience":120,"next_level_experience":200}}})");
    ASSERT_EQ(honour.result.cmd, 403);
    EXPECT_EQ(honour.As<HonorRecord>()->level, 3);
    EXPECT_EQ(honour.As<HonorRecord>()->experience, 120);
    EXPECT_EQ(honour.As<HonorRecord>()->next_level_experience, 200);
}

TEST(ReplyRecords, PCConfigListsKeepMemberOrderAndValues)
{
    // Values come as text, number or junk. "80" gives 80 and "n/a" gives 0, " 100x" gives 100
    // because leading spaces are skipped and reading stops at 'x', and -5 stays -5. The empty cpu
    // object must give a count of 0 and a null item array.
    OneReply r(438, R"({"flag":0,"data":{"gc":{"first":"80","second":"n/a"},"directx":{"DirectX 11":80},)"
                    R"("cpu":{},"os":{"Windows 10":" 100x","Windows 7":-5}}})");
    const auto* set = r.As<PCConfigListSet>();
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->gc, nullptr);
    ASSERT_EQ(set->gc->count, 2);
    // Items follow the reply's member order, which here is also name order.
    EXPECT_STREQ(set->gc->items[0].name, L"first");
    EXPECT_EQ(set->gc->items[0].value, 80);
    EXPECT_STREQ(set->gc->items[1].name, L"second");
    EXPECT_EQ(set->gc->items[1].value, 0);
    ASSERT_EQ(set->directx->count, 1);
    EXPECT_EQ(set->directx->items[0].value, 80);
    EXPECT_EQ(set->cpu->count, 0);
    EXPECT_EQ(set->cpu->items, nullptr);
    ASSERT_EQ(set->os->count, 2);
    EXPECT_STREQ(set->os->items[0].name, L"Windows 10");
    EXPECT_EQ(set->os->items[0].value, 100);
    EXPECT_EQ(set->os->items[1].value, -5);
}

TEST(ReplyRecords, RequirementAndUpdateRecords)
{
    // Keys starting with pcTj fill record 0 and keys starting with pcBz fill record 1. Neither
    // group has all four fields, so the missing ones stay empty or zero.
    OneReply req(439, R"({"status":0,"data":{"gameConfig":{"pcTjCpu":"Core i5-8400","pcTjMem":8192,"pcTjHd":20480,)"
                      R"("pcBzCpu":"Core i3-6100","pcBzOs":"Windows 7,Windows 10","pcBzMem":"4096"}}})");
    const auto* p = req.As<PCRequirementRecord>();
    ASSERT_EQ(req.result.count, 2);
    EXPECT_STREQ(p[0].cpu, L"Core i5-8400");
    EXPECT_EQ(p[0].mem, 8192);
    EXPECT_EQ(p[0].hd, 20480);
    EXPECT_STREQ(p[0].os, L"");
    EXPECT_STREQ(p[1].cpu, L"Core i3-6100");
    EXPECT_STREQ(p[1].os, L"Windows 7,Windows 10");
    // Record 0 brings its memory as the number 8192, while record 1 brings "4096" as text.
    EXPECT_EQ(p[1].mem, 4096) << "a number given as text is read as one";
    EXPECT_EQ(p[1].hd, 0);

    // filesize is given as text and stays text in the update record; nothing converts it.
    OneReply up(440, R"({"code":1,"data":{"update_type":"Force","version":"1.0.0.2","update_content":"修复",)"
                     R"("file":"https://h/p.zip","filemd5":"abc","filesize":"12"}})");
    const auto* u = up.As<UpdateInfoRecord>();
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->update_content, L"修复");
    EXPECT_STREQ(u->filesize, L"12");
    EXPECT_STREQ(u->update_type, L"Force");
    EXPECT_STREQ(u->file, L"https://h/p.zip");
    EXPECT_STREQ(u->filemd5, L"abc");
    EXPECT_STREQ(u->version, L"1.0.0.2");
}

TEST(ReplyRecords, PlayTimeMessageIsCutTo260Characters)
{
    // The payload of this result is a std::wstring rather than a record. It carries the message
    // cut from 300 characters to 260.
    OneReply r(436, R"({"status":0,"message":")" + Repeat("记", 300) + R"("})");
    ASSERT_NE(r.result.payload, nullptr);
    EXPECT_EQ(*static_cast<std::wstring*>(r.result.payload), std::wstring(260, L'记'));
}

TEST(ReplyRecords, DecimalValues)
{
    // Leading spaces and a sign are accepted and reading stops at the first non-digit. No digits
    // at all gives 0, "4294967297" gives 1, and the 23-digit number gives 0.
    EXPECT_EQ(reply_records::DecimalValue("80"), 80);
    EXPECT_EQ(reply_records::DecimalValue("  -12abc"), -12);
    EXPECT_EQ(reply_records::DecimalValue("+7"), 7);
    EXPECT_EQ(reply_records::DecimalValue("abc"), 0);
    EXPECT_EQ(reply_records::DecimalValue(""), 0);
    EXPECT_EQ(reply_records::DecimalValue("4294967297"), 1);
    EXPECT_EQ(reply_records::DecimalValue("99999999999999999999999"), 0);
}

// ReleaseReplyParams, as the queue calls it.
namespace {
int g_payloadFrees = 0;
void* g_freedPayload = nullptr;
// Stands in for a record free function: it counts its calls, remembers the pointer and frees it.
// The int32_t argument is ignored.
extern "C" void CountingFree(void* payload, int32_t)
{
    ++g_payloadFrees;
    g_freedPayload = payload;
    std::free(payload);
}
}  // namespace

TEST(ReplyRelease, ReleasesPayloadAndTagOnceAfterDispatch)
{
    g_tagReleases = 0;
    g_payloadFrees = 0;
    const RequestUserData caller = MakeTag("mine", 5, 6);
    // param0 carries the command and param2 the record count as plain integers inside pointers, as
    // the queue's messages do.
    void* param0 = reinterpret_cast<void*>(401);
    void* payload = std::malloc(16);
    void* param1 = payload;
    void* param2 = reinterpret_cast<void*>(1);
    void* param3 = CopyRequestUserData(&caller);
    // The context carries the payload's free function; without one, ReleaseReplyParams leaves
    // param1 alone.
    void* context = reinterpret_cast<void*>(&CountingFree);

    // With the accepted flag set, the message is still to be dispatched, so nothing may be
    // released yet.
    ReleaseReplyParams(901, param0, param1, param2, param3, true, context);  // accepted: nothing yet
    EXPECT_EQ(g_payloadFrees, 0);
    EXPECT_EQ(g_tagReleases, 0);

    // After dispatch, the payload goes to the free function and the tag is released once. param1
    // and param3 are taken by reference and set to null, which is what makes the third call below
    // do nothing.
    ReleaseReplyParams(901, param0, param1, param2, param3, false, context);
    EXPECT_EQ(g_payloadFrees, 1);
    EXPECT_EQ(g_freedPayload, payload);
    EXPECT_EQ(g_tagReleases, 1);
    EXPECT_EQ(param1, nullptr);
    EXPECT_EQ(param3, nullptr);

    ReleaseReplyParams(901, param0, param1, param2, param3, false, context);  // nothing left to free
    EXPECT_EQ(g_payloadFrees, 1);
    EXPECT_EQ(g_tagReleases, 1);

    // No tag and no free function: nothing is touched (a text is its handler's).
    std::wstring text = L"kept";
    void* p1 = &text;
    void* p3 = nullptr;
    // Without a free function the string stays where it is; the handler that received it is the
    // one to delete it.
    ReleaseReplyParams(901, param0, p1, param2, p3, false, nullptr);
    EXPECT_EQ(p1, &text);
}

TEST(ReplyRelease, TagCopyIsTerminatedAndNeedsNoReleaseFunction)
{
    RequestUserData caller;
    // The whole tag array is filled with 'x' and has no terminator, so the copy itself must end
    // the text, after 63 characters.
    std::memset(&caller, 'x', sizeof(caller.tag));
    caller.data1 = 1;
    caller.data2 = 2;
    caller.release = nullptr;
    RequestUserData* copy = CopyRequestUserData(&caller);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::strlen(copy->tag), 63u);
    EXPECT_EQ(copy->data2, 2);
    // With release left null, releasing the copy only frees the block.
    ReleaseRequestUserData(copy);  // simply freed
    EXPECT_EQ(CopyRequestUserData(nullptr), nullptr);

    // A new block takes the given tag text and starts with zero data and no release function.
    RequestUserData* made = NewRequestUserData("get_myselfinfo");
    EXPECT_STREQ(made->tag, "get_myselfinfo");
    EXPECT_EQ(made->data1, 0);
    EXPECT_EQ(made->release, nullptr);
    ReleaseRequestUserData(made);
}

TEST(ReplyRelease, UnpostedResultsReleaseEverything)
{
    // Each kind of payload of a result that could not be queued; the sanitizer's leak
    // check sees anything left behind.
    g_tagReleases = 0;
    const RequestUserData caller = MakeTag("lost");
    // Every result here goes through ReleaseUnpostedResult. The texts (402 login_repeat, 448 sid)
    // are std::wstring objects, 401 is one user record freed by FreeReplyRecord, and 438 is a
    // hand-built config set.
    ReleaseUnpostedResult({901, 402, new std::wstring(L"login_repeat"), 0, CopyRequestUserData(&caller),
                           ReleaseReplyParams, nullptr});
    ReleaseUnpostedResult({902, 448, new std::wstring(L"sid"), 0, CopyRequestUserData(&caller), ReleaseReplyParams,
                           nullptr});
    ReleaseUnpostedResult({901, 401, reply_records::AllocRecords<UserInfoRecord>(1), 1, CopyRequestUserData(&caller),
                           ReleaseReplyParams, FreeReplyRecord});
    // Only gc is filled; the set's other lists stay null from calloc.
    PCConfigListSet* set = static_cast<PCConfigListSet*>(std::calloc(1, sizeof(PCConfigListSet)));
    set->gc = static_cast<PCConfigList*>(std::calloc(1, sizeof(PCConfigList)));
    set->gc->items = static_cast<PCConfigItem*>(std::calloc(2, sizeof(PCConfigItem)));
    set->gc->count = 2;
    ReleaseUnpostedResult({901, 438, set, 0, CopyRequestUserData(&caller), ReleaseReplyParams, FreePCConfigListSet});
    // The payload 2 here is no allocation, and with no free function nothing tries to free it.
    ReleaseUnpostedResult({901, 400, reinterpret_cast<void*>(2), 1, CopyRequestUserData(&caller), ReleaseReplyParams,
                           nullptr});
    // This result has no release callback at all, yet its tag still counts among the six releases
    // expected below.
    ReleaseUnpostedResult({903, 432, reinterpret_cast<void*>(1), 1, CopyRequestUserData(&caller), nullptr, nullptr});
    EXPECT_EQ(g_tagReleases, 6);
}
