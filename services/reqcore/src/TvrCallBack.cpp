/*
 * Routes the shared service object's completion, error and release callbacks for the request core.
 * The completion and error handlers first count the request under its option id. They then
 * recognise the core's own requests by the task name "request_task" and read the task's context as
 * a TvrReqTaskWrap; other tasks are logged or left alone. A completed reply goes to the parser the
 * constructor registered for the wrapper's command, and an error becomes the error-info or the
 * no-reply result. Both mark the wrapper ended, and the release handler checks that flag so it
 * posts a no-reply result only for requests that never ended, before deleting the wrapper.
 */
#include "TvrCallBack.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>

#include "IRespObserver.h"
#include "ReplyRecordFill.h"
#include "ReplyRelease.h"
#include "TvrReqTaskWrap.h"
#include "tolvaren/ParsingObject.h"
#include "util/Log.h"
#include "util/System.h"

using tolvaren::ParsingObject;

namespace {

constexpr const char* kLog = "TvrReqCore";
constexpr const char* kRequestTask = "request_task";

// Option ids of the service API that are not the request core's: the login
// object's token requests (1, 2) and one that nothing uses (5).
constexpr unsigned int kOptionToken = 1;
constexpr unsigned int kOptionVerifyToken = 2;
constexpr unsigned int kOptionUnused = 5;
// The own-user request; the login object's is named "get_myselfinfo".
constexpr unsigned int kOptionMyselfInfo = 3;
// The account service's session and captcha requests.
constexpr unsigned int kOptionLoginSid = 6;
constexpr unsigned int kOptionVerifyCode = 7;

// task->name is a fixed array that may lack a terminator, so its length is bounded by the array.
// Equal lengths plus a case-insensitive compare make "Request_Task" match but "request_task2" not.
bool NameIs(const tolvaren::UserTaskInfo* task, const char* name)
{
    const size_t length = strnlen(task->name, sizeof(task->name));
    return length == std::strlen(name) && strncasecmp(task->name, name, length) == 0;
}

// Replies that carry login cookies, tokens or session ids are never logged.
const char* LoggedText(unsigned int optionId, ParsingObject* reply)
{
    // Token, verify-token, session and captcha replies are masked, whatever task sent them.
    if (optionId == kOptionToken || optionId == kOptionVerifyToken || optionId == kOptionLoginSid ||
        optionId == kOptionVerifyCode)
        return "(not logged)";
    const char* text = reply != nullptr ? reply->getOriginString() : nullptr;
    return text != nullptr ? text : "";
}

// Milliseconds from start to response; 0 without details or when the response time is not later
// than the start. For example, start 1000 and response 1250 give 250.
int64_t Duration(const httpengine::RequestDetails* details)
{
    if (details == nullptr || details->responseTime <= details->startTime)
        return 0;
    const uint64_t ms = details->responseTime - details->startTime;
    return ms < 1 ? 0 : static_cast<int64_t>(std::min<uint64_t>(ms, INT64_MAX));
}

}  // namespace

TvrCallBack::TvrCallBack(IRespObserver* poster)
    : m_poster(poster), m_service(tolvaren::TvrFactory::getTolvaren()), m_startMs(Util::TimeUtil::getTimeMs())
{
    // Keyed by the wrapper's command id, not by the option id. A command missing here gets no
    // parser and, apart from the action report, only a warning.
    m_parsers = {
        {E_TVRCMD_PARAMO_TEST_HTTP, &TvrParsingInform::genericResultAsTestHttp},
        {E_TVRCMD_PARAMO_MY_INFO, &TvrParsingInform::genericResultAsMyInfo},
        {E_TVRCMD_PARAMO_PING_SESSION, &TvrParsingInform::genericResultAsPingSession},
        {E_TVRCMD_PARAMO_STORE_PAGE, &TvrParsingInform::genericResultAsStorePage},
        {E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, &TvrParsingInform::genericResultAsMyBoughtGames},
        {E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, &TvrParsingInform::genericResultAsNewBoughtGames},
        {E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES, &TvrParsingInform::genericResultAsRecentlyPlayGames},
        {E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES, &TvrParsingInform::genericResultAsMyRecommendGames},
        {E_TVRCMD_PARAMO_REPORT_MY_GAME_PLAY_TIME, &TvrParsingInform::genericResultAsReportMyGamePlayTime},
        {E_TVRCMD_PARAMO_CHECK_PURCHASE_GAME, &TvrParsingInform::genericResultAsCheckPurchaseGame},
        {E_TVRCMD_PARAMO_GAME_PC_CONFIG_LIST, &TvrParsingInform::genericResultAsGetGamePCConfigList},
        {E_TVRCMD_PARAMO_GAME_CONFIG, &TvrParsingInform::genericResultAsGetgameConfig},
        {E_TVRCMD_PARAMO_CHECK_UPDATE, &TvrParsingInform::genericResultAsCheckUpdate},
        {E_TVRCMD_PARAMO_CLIENT_UUID, &TvrParsingInform::genericResultAsGetClientUUID},
        {E_TVRCMD_PARAMO_REGISTER_CLIENT, &TvrParsingInform::genericResultAsRegisterClient},
        {E_TVRCMD_PARAMO_UPLOAD_PC_CONFIGURE, &TvrParsingInform::genericResultAsUploadPCConfigure},
        {E_TVRCMD_PARAMO_LOGIN_SID, &TvrParsingInform::genericResultAsGetLoginSid},
        {E_TVRCMD_PARAMO_REFRESH_VERIFY_CODE, &TvrParsingInform::genericResultAsRefreshVerifyCode},
    };
}

TvrCallBack::~TvrCallBack()
{
    TVR_LOG_DEBUG(kLog) << "Statistic:\n" << StatisticText();
}

std::string TvrCallBack::StatisticText() const
{
    std::ostringstream text;
    int64_t sum = 0;
    // T is the mean time per request: failures 1, successes 3 and totalMs 800 give T:200.
    for (const auto& [optionId, s] : m_statistics) {
        const int64_t requests = int64_t{s.failures} + s.successes;
        text << "M:" << optionId << " " << "F:" << s.failures << " S:" << s.successes
             << " T:" << (s.totalMs != 0 && requests != 0 ? s.totalMs / requests : 0) << "\n";
        sum += requests;
    }
    uint64_t seconds = (Util::TimeUtil::getTimeMs() - m_startMs) / 1000;
    // Less than a second of life counts as one, so the rate below never divides by zero; 30
    // requests over 120 seconds print 15 per minute.
    if (seconds == 0)
        seconds = 1;
    text << "Count:" << sum << " Duration:" << seconds << " " << (sum * 60 / static_cast<int64_t>(seconds))
         << " per minute";
    return text.str();
}

void TvrCallBack::Count(unsigned int optionId, bool success, const httpengine::RequestDetails* details)
{
    // operator[] starts an option id seen for the first time at zero counts.
    RequestStatistic& s = m_statistics[optionId];
    (success ? s.successes : s.failures) += 1;
    // A sum of 32 bits, as the statistics keep it; it stops at its largest value.
    s.totalMs = static_cast<int32_t>(std::min<int64_t>(int64_t{s.totalMs} + Duration(details), INT32_MAX));
}

void TvrCallBack::onDelegateComplated(unsigned int optionId, const char* responseHeaders, ParsingObject* reply,
                                      const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails* details)
{
    TVR_LOG_TRACE(kLog) << "TvrCallBack::onDelegateComplated" << " | Option id: " << optionId << " | ["
                        << (details != nullptr ? details->serverIp : std::string()) << "] " << Duration(details)
                        << Util::Log::capped(LoggedText(optionId, reply));
    // Every completion counts as a success, including the login object's and those dropped below.
    Count(optionId, true, details);
    if (task == nullptr || reply == nullptr) {
        TVR_LOG_ERR(kLog) << "TvrCallBack::onDelegateComplated" << " | Option id: " << optionId
                          << " | result or pTask not exist!";
        return;
    }
    // These options belong to the login object; they are left to it without an error line.
    if (optionId == kOptionToken || optionId == kOptionVerifyToken || optionId == kOptionUnused)
        return;
    // Both the option id and the name must match; an option-3 task named "request_task" goes on to
    // the command parsers instead.
    if (optionId == kOptionMyselfInfo && NameIs(task, TVR_TAG_GET_MYSELFINFO)) {
        TvrParsingInform::resultAsMyselfInfo(reply, m_poster);
        return;
    }
    // The context is read as a wrapper only after the name check, since other owners' tasks put
    // other things there.
    auto* wrap = NameIs(task, kRequestTask) ? static_cast<TvrReqTaskWrap*>(task->context) : nullptr;
    if (wrap == nullptr) {
        TVR_LOG_ERR(kLog) << "TvrCallBack::onDelegateComplated" << " | Option id: " << optionId
                          << " | Task wrapper not exist or task id not equal 'request_task'!";
        return;
    }
    // Marked before any parser runs, even when none is found, so onTaskWillRelease does not post a
    // no-reply result for this request.
    wrap->ended = true;
    const auto parser = m_parsers.find(wrap->cmd);
    if (parser == m_parsers.end()) {
        // The action report's reply carries nothing for its caller: it has no
        // parser by design, and its success is no news (it comes every few
        // seconds while signed in).
        if (wrap->cmd == E_TVRCMD_PARAMO_ACTION_REPORT) {
            TVR_LOG_TRACE(kLog) << "TvrCallBack::onDelegateComplated" << " | Option id: " << optionId
                                << " cmd: " << wrap->cmd << " reported; no result to post.";
            return;
        }
        TVR_LOG_WARN(kLog) << "TvrCallBack::onDelegateComplated" << " | Option id: " << optionId
                           << " cmd: " << wrap->cmd << " not found parsing function!";
        return;
    }
    TVR_LOG_DEBUG(kLog) << "TvrCallBack::onDelegateComplated" << " | Option id: " << optionId << " cmd: " << wrap->cmd
                        << " item=" << reply->getSubCounts();
    // The parser posts the results, and through Post it also takes the tag copy out of the
    // wrapper.
    parser->second(responseHeaders, reply, wrap, m_poster);
}

void TvrCallBack::onDelegateErrored(unsigned int optionId, int code, int subCode, ParsingObject* reply,
                                    const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails* details)
{
    // Only code 0 counts as a success; codes 1, 2 and -1 count as failures.
    Count(optionId, code == 0, details);
    if (reply == nullptr || task == nullptr) {
        TVR_LOG_ERR(kLog) << "TvrCallBack::onDelegateErrored" << "| result or task is NULL!";
        return;
    }
    // Only the request core's own tasks carry a wrapper; the login object's
    // requests ("get_myselfinfo" included) are left to it.
    auto* wrap = NameIs(task, kRequestTask) ? static_cast<TvrReqTaskWrap*>(task->context) : nullptr;
    if (wrap == nullptr) {
        TVR_LOG_DEBUG(kLog) << "TvrCallBack::onDelegateErrored" << "| id:" << optionId << " code:" << code
                            << " sub:" << subCode << " [" << Util::Log::capped(LoggedText(optionId, reply)) << "]";
        return;
    }
    wrap->ended = true;
    // A whole reply carries the server's error body, so the caller gets the error result with
    // payload 1. Anything else gets the no-reply result with a null payload.
    if (reply_records::WholeReply(reply)) {
        TvrParsingInform::resultAsErrorInfo(reply, wrap, m_poster);
        return;
    }
    TVR_LOG_ERR(kLog) << "TvrCallBack::onDelegateErrored" << "| Result is not useable "
                      << Util::Log::capped(LoggedText(optionId, reply));
    TvrParsingInform::resultAsNoReply(wrap, m_poster);
}

void TvrCallBack::onTaskWillRelease(unsigned int /*optionId*/, const tolvaren::UserTaskInfo* task)
{
    // Tasks of other owners, or tasks without a context, keep their context untouched.
    if (task == nullptr || task->context == nullptr || !NameIs(task, kRequestTask))
        return;
    auto* wrap = static_cast<TvrReqTaskWrap*>(task->context);
    // A request released without an ending (cancelled through CancelAll, at
    // shut-down or by another owner of the shared service) still ends for its
    // caller: one 903.
    if (!wrap->ended) {
        TVR_LOG_DEBUG(kLog) << "TvrCallBack::onTaskWillRelease | cmd " << wrap->cmd << " ended without a result";
        // Posted before the delete, so the wrapper's tag copy can still go out with the message.
        TvrParsingInform::resultAsNoReply(wrap, m_poster);
    }
    // Releases the tag copy when no result message took it.
    delete wrap;
}
