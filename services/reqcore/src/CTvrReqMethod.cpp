/*
 * Turns each named request of "tvr_reqcore" into one call of the service API's method catalogue.
 * Every public method hands Issue a name for the log, its command id, the caller's tag and a
 * lambda that makes the one catalogue call. Issue copies the tag, wraps the copy with the command
 * id in a TvrReqTaskWrap, puts the wrapper in a zeroed UserTaskInfo and runs the lambda. A zero
 * result leaves the wrapper with the accepted request; any other result deletes the wrapper here
 * and is returned to the caller. TestHttp alone reshapes an argument first, reading a number out
 * of its record.
 */
#include "CTvrReqMethod.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "ReplyRelease.h"
#include "TvrReqTaskWrap.h"
#include "util/Log.h"

namespace {

constexpr const char* kLog = "TvrReqCore";
// The task name is the same for every request, so only the command id in the wrapper tells one
// request from another.
constexpr const char* kRequestTask = "request_task";
// TestHttp's number starts at this offset of its record (its 258th character).
constexpr size_t kTestHttpNumberOffset = 257;

}  // namespace

CTvrReqMethod::CTvrReqMethod(boost::shared_ptr<tolvaren::ITolvaren> service) : m_service(std::move(service)) {}

template <class Call>
int CTvrReqMethod::Issue(const char* name, int32_t cmd, const RequestUserData* userData, Call call)
{
    TVR_LOG_TRACE(kLog) << "CTvrReqMethod::" << name << " | request";
    // A null tag is allowed and gives a null copy. Only a non-null tag whose copy fails ends the
    // request with -1, before anything else is allocated.
    RequestUserData* copy = nullptr;
    if (userData != nullptr && (copy = CopyRequestUserData(userData)) == nullptr) {
        TVR_LOG_ERR(kLog) << "CTvrReqMethod::" << name << " | no memory for the tag";
        return -1;
    }
    // With nothrow, a failed allocation gives -1 instead of an exception. The tag copy is held by
    // nothing yet, so it is released here.
    auto* wrap = new (std::nothrow) TvrReqTaskWrap(cmd, copy);
    if (wrap == nullptr) {
        ReleaseRequestUserData(copy);
        return -1;
    }
    tolvaren::UserTaskInfo task;
    // The whole task is zeroed first, so the name copy below needs no terminator of its own: the
    // bytes after "request_task" stay zero.
    std::memset(&task, 0, sizeof(task));
    // The bound leaves the name field's last two bytes untouched, so they keep the zero from the
    // memset.
    std::strncpy(task.name, kRequestTask, sizeof(task.name) - 2);
    task.context = wrap;

    // Without a service object or a catalogue, the request gets -1 and takes the same path as a
    // refusal by the catalogue, so the wrapper is deleted below.
    tolvaren::ITvrMethod* methods = m_service ? m_service->GetMethod() : nullptr;
    // The lambdas capture the caller's arguments by reference. This works only because call runs
    // here, inside the caller's own call, before any argument goes out of scope.
    const int result = methods != nullptr ? call(methods, &task) : -1;
    if (result == 0)
        return 0;  // the wrapper now travels with the request
    TVR_LOG_DEBUG(kLog) << "CTvrReqMethod::" << name << " | error=" << result;
    // A refused request never reaches the reply router, so nothing else will delete this wrapper.
    delete wrap;
    return result;
}

int64_t CTvrReqMethod::TestHttpNumber(const char* record)
{
    // The caller's text may be far shorter than the offset: never read past its end.
    if (record == nullptr || strnlen(record, kTestHttpNumberOffset + 1) <= kTestHttpNumberOffset)
        return 0;
    // strtoll skips leading blanks and stops at the first non-digit. So "42ms" at index 257 gives
    // 42, and text with no digits gives 0. A 257-character record gives 0 without parsing, because
    // strnlen returns 257, which is not above the offset.
    return std::strtoll(record + kTestHttpNumberOffset, nullptr, 10);
}

int CTvrReqMethod::GetUserInfomation(const char* sid, const RequestUserData* userData)
{
    return Issue("GetUserInfomation", E_TVRCMD_PARAMO_MY_INFO, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnGetUserInfomation(sid, t); });
}

int CTvrReqMethod::TestHttp(const char* uid, const char* record, const RequestUserData* userData)
{
    // The number is read before Issue, so the catalogue gets uid and the number, not the record. A
    // short or null record still sends the request, with 0.
    const int64_t number = TestHttpNumber(record);
    return Issue("TestHttp", E_TVRCMD_PARAMO_TEST_HTTP, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnTestHttp(uid, number, t); });
}

int CTvrReqMethod::OpenStorePage(const RequestUserData* userData)
{
    return Issue("OpenStorePage", E_TVRCMD_PARAMO_STORE_PAGE, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnOpenStorePage(t); });
}

int CTvrReqMethod::PingSession(const char* sid, const RequestUserData* userData)
{
    return Issue("PingSession", E_TVRCMD_PARAMO_PING_SESSION, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnPingSession(sid, t); });
}

int CTvrReqMethod::GetMyBougthGames(const char* userID, int page, int size, const RequestUserData* userData)
{
    return Issue("GetMyBougthGames", E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnGetMyBougthGames(userID, page, size, t);
                 });
}

int CTvrReqMethod::GetNewBougthGames(const char* userID, std::vector<int32_t> gameIds,
                                     const RequestUserData* userData)
{
    return Issue("GetNewBougthGames", E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnGetNewBougthGames(userID, gameIds, t);
                 });
}

int CTvrReqMethod::CheckPurchaseGameByGameId(const char* userID, int64_t gameID, const RequestUserData* userData)
{
    return Issue("CheckPurchaseGameByGameId", E_TVRCMD_PARAMO_CHECK_PURCHASE_GAME, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnCheckPurchaseGameByGameId(userID, gameID, t);
                 });
}

int CTvrReqMethod::GetRecentlyPlayGames(const char* userID, int page, int size, int searchDays,
                                        const RequestUserData* userData)
{
    return Issue("GetRecentlyPlayGames", E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnGetRecentlyPlayGames(userID, page, size, searchDays, t);
                 });
}

int CTvrReqMethod::GetMyRecommendGames(int page, int size, const RequestUserData* userData)
{
    return Issue("GetMyRecommendGames", E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnGetMyRecommendGames(page, size, t);
                 });
}

int CTvrReqMethod::UploadPCConfigure(const char* sid, const char* cpu, const char* graphic, const char* memory,
                                     const char* directx, const char* os, const char* sn,
                                     const RequestUserData* userData)
{
    return Issue("UploadPCConfigure", E_TVRCMD_PARAMO_UPLOAD_PC_CONFIGURE, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     // The configuration record is built inside the lambda, so it lives only for
                     // the catalogue call. Each null text becomes an empty string, while sid is
                     // passed on unchanged.
                     tolvaren::PCConfigureInfo info;
                     info.cpu = cpu != nullptr ? cpu : "";
                     info.graphic = graphic != nullptr ? graphic : "";
                     info.memory = memory != nullptr ? memory : "";
                     info.directx = directx != nullptr ? directx : "";
                     info.os = os != nullptr ? os : "";
                     info.sn = sn != nullptr ? sn : "";
                     return m->OnUploadPCConfigure(sid, info, t);
                 });
}

int CTvrReqMethod::ReportMyGamePlayTime(const char* userID, int64_t gameID, int64_t gameTime, int64_t gameTimeSum,
                                        const RequestUserData* userData)
{
    return Issue("ReportMyGamePlayTime", E_TVRCMD_PARAMO_REPORT_MY_GAME_PLAY_TIME, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnReportMyGamePlayTime(userID, gameID, gameTime, gameTimeSum, t);
                 });
}

int CTvrReqMethod::GetPCConfigList(const RequestUserData* userData)
{
    return Issue("GetPCConfigList", E_TVRCMD_PARAMO_GAME_PC_CONFIG_LIST, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnGetPCConfigList(t); });
}

int CTvrReqMethod::GetGameConfig(int64_t gameID, const RequestUserData* userData)
{
    return Issue("GetGameConfig", E_TVRCMD_PARAMO_GAME_CONFIG, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnGetGameConfig(gameID, t); });
}

int CTvrReqMethod::ActionReport(const char* name, const char* type, const char* param1, const char* param2,
                                const char* param3, const char* sid, const RequestUserData* userData)
{
    return Issue("ActionReport", E_TVRCMD_PARAMO_ACTION_REPORT, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnActionReport(name, type, param1, param2, param3, sid, t);
                 });
}

int CTvrReqMethod::CheckUpdate(const char* reserved, const char* url, const RequestUserData* userData)
{
    return Issue("CheckUpdate", E_TVRCMD_PARAMO_CHECK_UPDATE, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     // The reserved argument reaches the catalogue as the pointer's address value,
                     // not as the text it points to.
                     return m->OnCheckUpdate(reinterpret_cast<intptr_t>(reserved), url, t);
                 });
}

int CTvrReqMethod::GetClientUUID(const char* sid, const char* sn, const RequestUserData* userData)
{
    return Issue("GetClientUUID", E_TVRCMD_PARAMO_CLIENT_UUID, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnGetClientUUID(sid, sn, t); });
}

int CTvrReqMethod::RegisterClientWithPublicKey(const char* sid, const char* sn, const char* publicKey,
                                               const RequestUserData* userData)
{
    return Issue("RegisterClientWithPublicKey", E_TVRCMD_PARAMO_REGISTER_CLIENT, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) {
                     return m->OnRegisterClientWithPublicKey(sid, sn, publicKey, t);
                 });
}

int CTvrReqMethod::GetLoginSid(const RequestUserData* userData)
{
    return Issue("GetLoginSid", E_TVRCMD_PARAMO_LOGIN_SID, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnGetLoginSid(t); });
}

int CTvrReqMethod::RefreshVerifyCode(const char* sid, const RequestUserData* userData)
{
    return Issue("RefreshVerifyCode", E_TVRCMD_PARAMO_REFRESH_VERIFY_CODE, userData,
                 [&](tolvaren::ITvrMethod* m, tolvaren::UserTaskInfo* t) { return m->OnRefreshVerifyCode(sid, t); });
}
