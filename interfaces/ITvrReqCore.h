#pragma once
// The request core, registered as "tvr_reqcore": named platform requests whose
// results come back through the message queue "core_msgqueue" as
//   901 E_EVENT_HCODE_TVR_CMD_SUCCESS  param0 command id, param1 payload, param2 count
//   902 E_EVENT_HCODE_TVR_CMD_LOGIN    param0 448 or 449, param1 a new std::wstring
//   903 E_EVENT_HCODE_TVR_CMD_ERROR    param0 command id, param1 1 when a reply arrived
//                                      and reported failure, null when no usable reply
//                                      arrived; param2 1 or 0
// each with the request core's copy of the caller's RequestUserData in param3 (or
// null). Which payload each command carries is listed with the command ids below;
// the records are in TvrReplyRecords.h.
//
// Ownership of a result message's parameters: records are freed by the message's
// own release callback after dispatch, as is the RequestUserData copy (its release
// function runs first). A std::wstring payload is deleted by the one handler that
// consumes the message. Handlers read records during OnEvent only, never free them
// and never free param3.
#include <cstdint>
#include <vector>

#include "IMsgQueue.h"

// Command ids: param0 of messages 901 to 903. 403, 444 and 445 appear only as
// param0 of a 901 that carries an extra result of 402, 432 or 434. No other value
// of 400 to 449 is used.
enum E_TVRCMD_PARAM0 : int32_t {
    E_TVRCMD_PARAMO_TEST_HTTP = 400,                 // 901: the value 2, count 1
    E_TVRCMD_PARAMO_MY_INFO = 401,                   // 901: UserInfoRecord, count 1
    E_TVRCMD_PARAMO_PING_SESSION = 402,              // 901: std::wstring (server message), count 0
    E_TVRCMD_PARAMO_PING_HONOR = 403,                // 901: HonorRecord, count 1
    E_TVRCMD_PARAMO_STORE_PAGE = 404,                // no 901
    E_TVRCMD_PARAMO_MY_BOUGHT_GAMES = 432,           // 901: GameInfoRecord array or null, its length
    E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES = 433,          // 901: as 432, or std::wstring (server message), count 0
    E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES = 434,       // 901: as 432
    E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES = 435,        // 901: RecommendGameRecord array or null, its length
    E_TVRCMD_PARAMO_REPORT_MY_GAME_PLAY_TIME = 436,  // 901: std::wstring (server message), count 0
    E_TVRCMD_PARAMO_CHECK_PURCHASE_GAME = 437,       // 901: as 433
    E_TVRCMD_PARAMO_GAME_PC_CONFIG_LIST = 438,       // 901: PCConfigListSet, count 0
    E_TVRCMD_PARAMO_GAME_CONFIG = 439,               // 901: two PCRequirementRecord, count 2
    E_TVRCMD_PARAMO_CHECK_UPDATE = 440,              // 901: UpdateInfoRecord, count 1
    E_TVRCMD_PARAMO_CLIENT_UUID = 441,               // 901: std::wstring (uuid, "need_key" or empty)
    E_TVRCMD_PARAMO_REGISTER_CLIENT = 442,           // 901: std::wstring (uuid)
    E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE = 444,      // 901: ListPageRecord, count 0 (before 901/432)
    E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES_PAGE = 445,  // 901: ListPageRecord, count 0 (before 901/434)
    E_TVRCMD_PARAMO_UPLOAD_PC_CONFIGURE = 446,       // no 901
    E_TVRCMD_PARAMO_ACTION_REPORT = 447,             // no result message
    E_TVRCMD_PARAMO_LOGIN_SID = 448,                 // 902: std::wstring (login session id)
    E_TVRCMD_PARAMO_REFRESH_VERIFY_CODE = 449,       // 902: std::wstring (captcha picture address)
};

struct RequestUserData;

extern "C" {
// Called once on the request core's copy of a RequestUserData just before the
// copy is freed, with pointers to the copy's two words. It must not free the block.
// It runs on the thread that drains the queue (after the result was dispatched or
// dropped), on the caller's thread when the request is refused, and on the service
// API's engine thread when a request ends without a result message (no result for
// its command, released by a cancel, or a result the queue could not take).
typedef void (*PFN_RequestUserDataRelease)(RequestUserData* block, intptr_t* data1, intptr_t* data2);
}

// The caller's tag of one request. The request core copies the whole block (the
// caller may keep its own on the stack), hands the copy back in param3 of the
// result message and releases the copy after dispatch; the caller's own block is
// never changed, kept or released.
struct RequestUserData {
    char tag[64];                        // zero-terminated name by which handlers recognise their requests
    intptr_t data1;                      // caller data, handed back untouched
    intptr_t data2;
    PFN_RequestUserDataRelease release;  // or null
};

// The tag of the result of the network plug-in's own-user request (901/401, or
// 903/401 when the reply reports failure).
#define TVR_TAG_GET_MYSELFINFO "get_myselfinfo"

// The nineteen named requests. Every method runs on the caller's thread (any
// thread) and returns 0 when the service API accepted the request, otherwise the
// service API's refusal: 1 to 10 for a missing or empty argument, 17 for a
// duplicate of a queued or running request, -1 when no request could be made. A
// refused request posts no message (the tag copy has already been released). Texts
// are narrow and zero-terminated; userData may be null and always comes last.
//
// Owned by the request core; valid while "tvr_reqcore" is registered.
class ITvrReqMethod {
public:
    virtual int GetUserInfomation(const char* sid, const RequestUserData* userData) = 0;             // 401
    // record: from its 258th character on read as a signed decimal (0 when shorter).
    virtual int TestHttp(const char* uid, const char* record, const RequestUserData* userData) = 0;  // 400
    virtual int OpenStorePage(const RequestUserData* userData) = 0;                                  // 404
    virtual int PingSession(const char* sid, const RequestUserData* userData) = 0;                   // 402
    virtual int GetMyBougthGames(const char* userID, int page, int size,
                                 const RequestUserData* userData) = 0;                                // 432
    virtual int GetNewBougthGames(const char* userID, std::vector<int32_t> gameIds,
                                  const RequestUserData* userData) = 0;                               // 433
    virtual int CheckPurchaseGameByGameId(const char* userID, int64_t gameID,
                                          const RequestUserData* userData) = 0;                       // 437
    virtual int GetRecentlyPlayGames(const char* userID, int page, int size, int searchDays,
                                     const RequestUserData* userData) = 0;                            // 434
    virtual int GetMyRecommendGames(int page, int size, const RequestUserData* userData) = 0;         // 435
    virtual int UploadPCConfigure(const char* sid, const char* cpu, const char* graphic, const char* memory,
                                  const char* directx, const char* os, const char* sn,
                                  const RequestUserData* userData) = 0;                               // 446
    virtual int ReportMyGamePlayTime(const char* userID, int64_t gameID, int64_t gameTime, int64_t gameTimeSum,
                                     const RequestUserData* userData) = 0;                            // 436
    virtual int GetPCConfigList(const RequestUserData* userData) = 0;                                 // 438
    virtual int GetGameConfig(int64_t gameID, const RequestUserData* userData) = 0;                   // 439
    virtual int ActionReport(const char* name, const char* type, const char* param1, const char* param2,
                             const char* param3, const char* sid, const RequestUserData* userData) = 0;  // 447
    // url: the full version-check address; reserved is not used.
    virtual int CheckUpdate(const char* reserved, const char* url, const RequestUserData* userData) = 0;  // 440
    virtual int GetClientUUID(const char* sid, const char* sn, const RequestUserData* userData) = 0;      // 441
    virtual int RegisterClientWithPublicKey(const char* sid, const char* sn, const char* publicKey,
                                            const RequestUserData* userData) = 0;                     // 442
    virtual int GetLoginSid(const RequestUserData* userData) = 0;                                     // 448
    virtual int RefreshVerifyCode(const char* sid, const RequestUserData* userData) = 0;              // 449

protected:
    ~ITvrReqMethod() = default;
};

// The service "tvr_reqcore". Owned by the request-core plug-in.
class ITvrReqCore {
public:
    virtual ~ITvrReqCore() = default;
    // The request methods; valid while "tvr_reqcore" is registered.
    virtual ITvrReqMethod* GetReqMethod() = 0;
    virtual void Reserved2() = 0;
    // Offered every dispatched queue message first; the request core consumes none
    // and always returns false. User-interface thread.
    virtual bool HandleMessage(const IAPP_msgqueue::TMSGDATA* msg) = 0;
};
