/*
 * Turns the service's parsed JSON replies into result messages for the request core's observer.
 * Each genericResultAs function first passes Usable, and most then check the status member their
 * server uses. They build a C-heap record or array, or a new std::wstring, and hand it to Post,
 * which attaches the wrapper's tag copy, ReleaseReplyParams and the payload's free function.
 * Failures go out as E_EVENT_HCODE_TVR_CMD_ERROR in two forms: payload 1 when the server answered
 * with an error (resultAsErrorInfo), and a null payload when there is no usable reply or no memory
 * (resultAsNoReply). Some replies post nothing on success: the store page, the PC configuration
 * upload and a ping without an honor object.
 */
#include "TvrParsingInform.h"

#include <boost/shared_ptr.hpp>

#include <cstdlib>
#include <new>
#include <string>

#include "IRespObserver.h"
#include "ReplyRecordFill.h"
#include "ReplyRelease.h"
#include "TvrReqTaskWrap.h"
#include "tolvaren/ParsingObject.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

using tolvaren::ParsingObject;

namespace {

constexpr const char* kLog = "TvrReqCore";
// The server's message of a play-time report is cut to this many characters.
constexpr size_t kPlayTimeMessageLimit = 260;

// Carries a small integer through a void* payload, such as the 1 of an error result and the 2 of
// the test result; no free function goes with these.
void* Value(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// Posts with the tag copy taken out of the wrapper.
void Post(IRespObserver* poster, uint32_t msgId, int32_t cmd, void* payload, int32_t count, TvrReqTaskWrap* wrap,
          PFN_ReplyPayloadFree payloadFree)
{
    // The tag copy moves from the wrapper into the message, and ReleaseReplyParams releases it
    // when called with queued false.
    poster->OnResponse(msgId, cmd, payload, count, wrap->TakeUserData(), ReleaseReplyParams, payloadFree);
}

// Posts a new std::wstring made from a UTF-8 text (at most limit characters).
void PostText(IRespObserver* poster, uint32_t msgId, int32_t cmd, const std::string& utf8, TvrReqTaskWrap* wrap,
              size_t limit = std::wstring::npos)
{
    // nothrow new turns an allocation failure into the no-reply result instead of an exception.
    auto* text = new (std::nothrow) std::wstring(Util::StringEncoding::utf8ToUnicode(utf8.c_str()));
    if (text == nullptr) {
        TvrParsingInform::resultAsNoReply(wrap, poster);
        return;
    }
    // limit counts wide characters after conversion: a 300-character message with limit 260 keeps
    // its first 260, and the default npos keeps them all.
    if (text->size() > limit)
        text->resize(limit);
    // No free function and count 0. ReleaseUnpostedResult recognises the text through
    // PayloadIsWideString, so a command that starts posting success texts must be added to its
    // list.
    Post(poster, msgId, cmd, text, 0, wrap, nullptr);
}

// A single zero-filled record, or 903 when memory runs out.
template <class Record>
Record* NewRecords(size_t count, TvrReqTaskWrap* wrap, IRespObserver* poster)
{
    // On failure the no-reply result is already posted, so the caller only has to return on null.
    Record* records = reply_records::AllocRecords<Record>(count);
    if (records == nullptr) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform | no memory for the records of cmd " << wrap->cmd;
        TvrParsingInform::resultAsNoReply(wrap, poster);
    }
    return records;
}

// The reply text for a log line. Replies of the login session and captcha requests
// carry the session id and are never logged.
const char* LoggedText(ParsingObject* reply, int32_t cmd)
{
    // Session and captcha replies are masked in every log line of the parsers.
    if (cmd == E_TVRCMD_PARAMO_LOGIN_SID || cmd == E_TVRCMD_PARAMO_REFRESH_VERIFY_CODE)
        return "(not logged)";
    const char* text = reply != nullptr ? reply->getOriginString() : nullptr;
    return text != nullptr ? text : "";
}

int64_t Status(ParsingObject* reply, const char* member)
{
    return reply->getSubNumbericByKey(member);
}

// The reply's "data" object when its status member holds expected; otherwise the
// error result is posted (see resultAsErrorInfo) and null returned.
boost::shared_ptr<ParsingObject> DataWhen(ParsingObject* reply, const char* member, int32_t expected,
                                          TvrReqTaskWrap* wrap, IRespObserver* poster)
{
    boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
    // A wrong status and a missing data object give the same error result. For example, the update
    // check expects "code" 1, so a reply with code 200 is an error there.
    if (Status(reply, member) != expected || !data) {
        TvrParsingInform::resultAsErrorInfo(reply, wrap, poster);
        return nullptr;
    }
    return data;
}

// The checks every parser begins with; false when the parser must stop. A reply
// that is not JSON, or not whole, is answered with 903 (param1 null), so that the
// caller is not left waiting for a result that never comes.
bool Usable(const char* parser, ParsingObject* reply, TvrReqTaskWrap* wrap, IRespObserver* poster,
            bool answerUnusable = true)
{
    if (poster == nullptr || reply == nullptr || wrap == nullptr) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform::" << parser << "| Parsing internal errored!"
                          << "| notify code: " << (wrap != nullptr ? wrap->cmd : 0);
        return false;
    }
    if (!reply_records::WholeReply(reply)) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform::" << parser << "| Error " << Util::Log::capped(LoggedText(reply, wrap->cmd));
        if (answerUnusable)
            TvrParsingInform::resultAsNoReply(wrap, poster);
        return false;
    }
    return true;
}

// 432 and 434: the paging header (when the list has entries) with the tag, then
// the list.
void PostGameListPage(ParsingObject* reply, TvrReqTaskWrap* wrap, IRespObserver* poster, int32_t pageCmd,
                      const char* listMember)
{
    // DataWhen has already posted the error result when it returns null.
    boost::shared_ptr<ParsingObject> data = DataWhen(reply, "status", 0, wrap, poster);
    if (!data)
        return;
    // The list first: when it cannot be made, only the 903 goes out.
    GameInfoRecord* games = nullptr;
    int32_t count = 0;
    boost::shared_ptr<ParsingObject> list = data->getSubObjectByKey(listMember);
    if (reply_records::MakeGameInfoArray(list.get(), games, count) != reply_records::Outcome::Made) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform | cmd " << wrap->cmd << ": list of "
                          << (list ? list->getSubCounts() : 0) << " elements refused";
        TvrParsingInform::resultAsNoReply(wrap, poster);
        return;
    }
    // The paging header goes out only for a positive "count" and only when its malloc succeeds;
    // without it, the list is still posted.
    if (data->getSubNumbericByKey("count") > 0) {
        auto* page = static_cast<ListPageRecord*>(std::malloc(sizeof(ListPageRecord)));
        if (page != nullptr) {
            reply_records::FillListPage(data.get(), *page);
            Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, pageCmd, page, 0, wrap, FreeReplyRecord);
        }
    }
    // count is the number of records in games; ReleaseReplyParams frees the array through
    // FreeReplyRecord.
    Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, games, count, wrap, FreeReplyRecord);
}

// 433 and 437: the games named by the request, or the server's message.
void PostGameDetail(ParsingObject* reply, TvrReqTaskWrap* wrap, IRespObserver* poster)
{
    boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
    const int64_t status = Status(reply, "status");
    // Only status 0 with a data object gives the list, and reading "mygameList" can still fail
    // into the no-reply result.
    if (status == 0 && data) {
        GameInfoRecord* games = nullptr;
        int32_t count = 0;
        boost::shared_ptr<ParsingObject> list = data->getSubObjectByKey("mygameList");
        if (reply_records::MakeGameInfoArray(list.get(), games, count) != reply_records::Outcome::Made) {
            TVR_LOG_ERR(kLog) << "TvrParsingInform | cmd " << wrap->cmd << ": list of "
                              << (list ? list->getSubCounts() : 0) << " elements refused";
            TvrParsingInform::resultAsNoReply(wrap, poster);
            return;
        }
        Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, games, count, wrap, FreeReplyRecord);
    } else if (status == -1 || status == 2008) {
        PostText(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, reply->getSubStringByKey("message"), wrap);
    } else {
        // Any other status, or status 0 without data, is an error.
        TvrParsingInform::resultAsErrorInfo(reply, wrap, poster);
    }
}

}  // namespace

// Payload 1 with count 1 marks an answer from the server, as against the null payload of
// resultAsNoReply. With no free function, ReleaseReplyParams never treats the 1 as memory.
void TvrParsingInform::resultAsErrorInfo(ParsingObject* reply, TvrReqTaskWrap* wrap, IRespObserver* poster)
{
    TVR_LOG_DEBUG(kLog) << "TvrParsingInform::resultAsErrorInfo" << " | Error cmd code : " << wrap->cmd
                        << "| Error info : " << Util::Log::capped(LoggedText(reply, wrap->cmd));
    Post(poster, E_EVENT_HCODE_TVR_CMD_ERROR, wrap->cmd, Value(1), 1, wrap, nullptr);
}

// A null payload and count 0: the request ended with no usable reply, no memory, or no reply at
// all.
void TvrParsingInform::resultAsNoReply(TvrReqTaskWrap* wrap, IRespObserver* poster)
{
    Post(poster, E_EVENT_HCODE_TVR_CMD_ERROR, wrap->cmd, nullptr, 0, wrap, nullptr);
}

// Answers the login object's own-user request, which has no wrapper. The tag is made here from
// TVR_TAG_GET_MYSELFINFO, and a failed tag allocation posts nothing.
void TvrParsingInform::resultAsMyselfInfo(ParsingObject* reply, IRespObserver* poster)
{
    RequestUserData* tag = NewRequestUserData(TVR_TAG_GET_MYSELFINFO);
    if (tag == nullptr) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform::resultAsMyselfInfo | no memory for the tag";
        return;
    }
    // A failed status must not start a signed-in period: only "code" 200 gives 901.
    const bool whole = reply_records::WholeReply(reply);
    // Mirrors the two error results: an unusable reply gets a null payload and count 0, and a
    // whole reply with any other code gets payload 1 and count 1.
    if (!whole || Status(reply, "code") != 200) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform::resultAsMyselfInfo | failed: "
                          << LoggedText(reply, E_TVRCMD_PARAMO_MY_INFO);
        poster->OnResponse(E_EVENT_HCODE_TVR_CMD_ERROR, E_TVRCMD_PARAMO_MY_INFO,
                           whole ? Value(1) : nullptr, whole ? 1 : 0, tag,
                           ReleaseReplyParams, nullptr);
        return;
    }
    auto* record = reply_records::AllocRecords<UserInfoRecord>(1);
    if (record == nullptr) {
        // No memory for the record gives the no-reply form of the error.
        poster->OnResponse(E_EVENT_HCODE_TVR_CMD_ERROR, E_TVRCMD_PARAMO_MY_INFO, nullptr, 0, tag, ReleaseReplyParams,
                           nullptr);
        return;
    }
    boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
    reply_records::FillUserInfo(data.get(), *record);
    poster->OnResponse(E_EVENT_HCODE_TVR_CMD_SUCCESS, E_TVRCMD_PARAMO_MY_INFO, record, 1, tag, ReleaseReplyParams,
                       FreeReplyRecord);
}

// Success needs a non-empty "status" string and posts the marker 2 with count 1.
void TvrParsingInform::genericResultAsTestHttp(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                               IRespObserver* poster)
{
    if (!Usable("genericResultAsTestHttp", reply, wrap, poster))
        return;
    if (reply->getSubStringByKey("status").empty()) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, Value(2), 1, wrap, nullptr);
}

void TvrParsingInform::genericResultAsMyInfo(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                             IRespObserver* poster)
{
    if (!Usable("genericResultAsMyInfo", reply, wrap, poster))
        return;
    // Only "code" 200 counts as success; the record is filled from the reply's "data" object.
    if (Status(reply, "code") != 200) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    auto* record = NewRecords<UserInfoRecord>(1, wrap, poster);
    if (record == nullptr)
        return;
    boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
    reply_records::FillUserInfo(data.get(), *record);
    Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, record, 1, wrap, FreeReplyRecord);
}

void TvrParsingInform::genericResultAsPingSession(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                  IRespObserver* poster)
{
    if (!Usable("genericResultAsPingSession", reply, wrap, poster))
        return;
    // A success posts a record under E_TVRCMD_PARAMO_PING_HONOR, not under the ping's own command,
    // and only when data holds an "honor" object; without one, nothing is posted.
    if (Status(reply, "code") == 200) {
        boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
        boost::shared_ptr<ParsingObject> honor = data ? data->getSubObjectByKey("honor") : nullptr;
        if (!honor)
            return;
        auto* record = static_cast<HonorRecord*>(std::malloc(sizeof(HonorRecord)));
        if (record == nullptr) {
            resultAsNoReply(wrap, poster);
            return;
        }
        reply_records::FillHonor(honor.get(), *record);
        Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, E_TVRCMD_PARAMO_PING_HONOR, record, 1, wrap, FreeReplyRecord);
        return;
    }
    // The server's word on the session (for example "login_repeat" when the account
    // signed in elsewhere) goes to the caller as a text.
    const std::string info = reply->getSubStringByKey("info");
    // A reply with neither code 200 nor an "info" text gets the error result.
    if (info.empty()) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    PostText(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, info, wrap);
}

// answerUnusable is false, so this parser never posts, even for an unusable reply.
void TvrParsingInform::genericResultAsStorePage(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                IRespObserver* poster)
{
    // The store page is a web page: nothing to read and nothing to post.
    Usable("genericResultAsStorePage", reply, wrap, poster, false);
}

// Reads "mygameList", with E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE as the paging header's command.
void TvrParsingInform::genericResultAsMyBoughtGames(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                    IRespObserver* poster)
{
    if (Usable("genericResultAsMyBoughtGames", reply, wrap, poster))
        PostGameListPage(reply, wrap, poster, E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE, "mygameList");
}

// Shares PostGameDetail with the purchase check, so both accept the same statuses.
void TvrParsingInform::genericResultAsNewBoughtGames(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                     IRespObserver* poster)
{
    if (Usable("genericResultAsNewBoughtGames", reply, wrap, poster))
        PostGameDetail(reply, wrap, poster);
}

// Same flow as the bought games, on the "mygameHisList" member and the recently-played page
// command.
void TvrParsingInform::genericResultAsRecentlyPlayGames(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                        IRespObserver* poster)
{
    if (Usable("genericResultAsRecentlyPlayGames", reply, wrap, poster))
        PostGameListPage(reply, wrap, poster, E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES_PAGE, "mygameHisList");
}

void TvrParsingInform::genericResultAsMyRecommendGames(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                       IRespObserver* poster)
{
    if (!Usable("genericResultAsMyRecommendGames", reply, wrap, poster))
        return;
    // Needs "status" 0; the list is read from "recommendGameList".
    boost::shared_ptr<ParsingObject> data = DataWhen(reply, "status", 0, wrap, poster);
    if (!data)
        return;
    RecommendGameRecord* games = nullptr;
    int32_t count = 0;
    boost::shared_ptr<ParsingObject> list = data->getSubObjectByKey("recommendGameList");
    if (reply_records::MakeRecommendGameArray(list.get(), games, count) != reply_records::Outcome::Made) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform::genericResultAsMyRecommendGames | list of "
                          << (list ? list->getSubCounts() : 0) << " elements refused";
        resultAsNoReply(wrap, poster);
        return;
    }
    Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, games, count, wrap, FreeReplyRecord);
}

void TvrParsingInform::genericResultAsReportMyGamePlayTime(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                           IRespObserver* poster)
{
    if (!Usable("genericResultAsReportMyGamePlayTime", reply, wrap, poster))
        return;
    // Any non-zero status is an error; a success posts the server's "message" as text, cut to
    // kPlayTimeMessageLimit characters.
    if (Status(reply, "status") != 0) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    PostText(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, reply->getSubStringByKey("message"), wrap,
             kPlayTimeMessageLimit);
}

void TvrParsingInform::genericResultAsCheckPurchaseGame(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                        IRespObserver* poster)
{
    if (Usable("genericResultAsCheckPurchaseGame", reply, wrap, poster))
        PostGameDetail(reply, wrap, poster);
}

void TvrParsingInform::genericResultAsGetGamePCConfigList(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                          IRespObserver* poster)
{
    if (!Usable("genericResultAsGetGamePCConfigList", reply, wrap, poster))
        return;
    boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
    // The reply needs "flag" 0, a data object and each of the four members below as a JSON object.
    // The loop stops at the first that fails, so a "cpu" member holding an array gives the error
    // result.
    bool complete = Status(reply, "flag") == 0 && data;
    for (const char* name : {"gc", "directx", "cpu", "os"}) {
        if (!complete)
            break;
        boost::shared_ptr<ParsingObject> list = data->getSubObjectByKey(name);
        complete = list && list->json().isObject();
    }
    if (!complete) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    PCConfigListSet* set = nullptr;
    if (reply_records::MakePCConfigListSet(data.get(), set) != reply_records::Outcome::Made) {
        TVR_LOG_ERR(kLog) << "TvrParsingInform::genericResultAsGetGamePCConfigList | lists refused";
        resultAsNoReply(wrap, poster);
        return;
    }
    // The whole set goes out as one payload with count 0 and its own free function,
    // FreePCConfigListSet.
    Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, set, 0, wrap, FreePCConfigListSet);
}

void TvrParsingInform::genericResultAsGetgameConfig(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                    IRespObserver* poster)
{
    if (!Usable("genericResultAsGetgameConfig", reply, wrap, poster))
        return;
    boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
    boost::shared_ptr<ParsingObject> config = data ? data->getSubObjectByKey("gameConfig") : nullptr;
    // Needs "status" 0 and a "gameConfig" object inside data.
    if (Status(reply, "status") != 0 || !config) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    // Two records: the "pcTj" requirement in slot 0 and "pcBz" in slot 1, posted with count 2.
    auto* records = NewRecords<PCRequirementRecord>(2, wrap, poster);
    if (records == nullptr)
        return;
    reply_records::FillRequirement(config.get(), "pcTj", records[0]);
    reply_records::FillRequirement(config.get(), "pcBz", records[1]);
    Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, records, 2, wrap, FreeReplyRecord);
}

void TvrParsingInform::genericResultAsCheckUpdate(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                  IRespObserver* poster)
{
    if (!Usable("genericResultAsCheckUpdate", reply, wrap, poster))
        return;
    // This reply signals success with "code" 1, not the 200 of the other code-based replies.
    boost::shared_ptr<ParsingObject> data = DataWhen(reply, "code", 1, wrap, poster);
    if (!data)
        return;
    auto* record = NewRecords<UpdateInfoRecord>(1, wrap, poster);
    if (record == nullptr)
        return;
    reply_records::FillUpdateInfo(data.get(), *record);
    Post(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, record, 1, wrap, FreeReplyRecord);
}

void TvrParsingInform::genericResultAsGetClientUUID(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                    IRespObserver* poster)
{
    if (!Usable("genericResultAsGetClientUUID", reply, wrap, poster))
        return;
    boost::shared_ptr<ParsingObject> data = DataWhen(reply, "code", 200, wrap, poster);
    if (!data)
        return;
    // A non-empty "need_key" member wins: the caller gets the literal text "need_key" instead of
    // the uuid. An absent uuid is posted as an empty text.
    const bool needKey = !data->getSubStringByKey("need_key").empty();
    PostText(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, needKey ? "need_key" : data->getSubStringByKey("uuid"),
             wrap);
}

void TvrParsingInform::genericResultAsRegisterClient(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                     IRespObserver* poster)
{
    if (!Usable("genericResultAsRegisterClient", reply, wrap, poster))
        return;
    boost::shared_ptr<ParsingObject> data = reply->getSubObjectByKey("data");
    const std::string uuid = data ? data->getSubStringByKey("uuid") : std::string();
    // Success needs "code" 200 and a non-empty uuid in data.
    if (Status(reply, "code") != 200 || uuid.empty()) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    PostText(poster, E_EVENT_HCODE_TVR_CMD_SUCCESS, wrap->cmd, uuid, wrap);
}

void TvrParsingInform::genericResultAsUploadPCConfigure(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                        IRespObserver* poster)
{
    if (!Usable("genericResultAsUploadPCConfigure", reply, wrap, poster))
        return;
    // A success posts nothing; only a failed upload is reported.
    if (Status(reply, "code") != 200)
        resultAsErrorInfo(reply, wrap, poster);
}

void TvrParsingInform::genericResultAsGetLoginSid(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                  IRespObserver* poster)
{
    if (!Usable("genericResultAsGetLoginSid", reply, wrap, poster))
        return;
    // Needs "status" 1. The session id goes out under the login message id, whose payloads
    // PayloadIsWideString always treats as wide strings.
    boost::shared_ptr<ParsingObject> data = DataWhen(reply, "status", 1, wrap, poster);
    if (!data)
        return;
    PostText(poster, E_EVENT_HCODE_TVR_CMD_LOGIN, wrap->cmd, data->getSubStringByKey("sid"), wrap);
}

void TvrParsingInform::genericResultAsRefreshVerifyCode(const char*, ParsingObject* reply, TvrReqTaskWrap* wrap,
                                                        IRespObserver* poster)
{
    if (!Usable("genericResultAsRefreshVerifyCode", reply, wrap, poster))
        return;
    // The captcha address is read at the top level of the reply, not from data, and is posted
    // under the login message id like the session id.
    const std::string url = reply->getSubStringByKey("url");
    if (url.empty()) {
        resultAsErrorInfo(reply, wrap, poster);
        return;
    }
    PostText(poster, E_EVENT_HCODE_TVR_CMD_LOGIN, wrap->cmd, url, wrap);
}
