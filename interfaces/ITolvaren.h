#pragma once
// The service API of libTvrSDKAPI.so: one process-wide object through which the
// client talks to the platform's web services.
//
// tolvaren::TvrFactory::getTolvaren() hands out the shared object; Start gives it
// its HTTP engine; GetMethod()'s catalogue queues requests; the results come back
// through the delegates, all fired on the service's one reply thread. For every
// accepted request a listener sees exactly one of OnComplete, OnError or nothing
// (released by CancelAll), and then OnDelegateWillRelease. At most ten requests
// run at once; the others wait, first in first out; a request whose address and
// body equal those of one queued or running is refused (17).
//
// The reply object (tolvaren::ParsingObject) is exported by libTvrSDKAPI.so:
// include "tolvaren/ParsingObject.h" from services/api/include to read it.
#include "IHttpEngine.h"
#include "comm/Delegate.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvaren {

class ParsingObject;

// The caller's context of one request; the service API keeps a copy and hands it
// back in every delegate. context is never touched by the service API.
struct UserTaskInfo {
    char name[256];  // zero-terminated tag: "login_oauth", "verify_token", "get_myselfinfo", "request_task"
    void* context;
};

// The machine configuration that OnUploadPCConfigure sends.
struct PCConfigureInfo {
    std::string cpu;
    std::string graphic;
    std::string memory;
    std::string directx;
    std::string os;
    std::string sn;
};

// Results of the catalogue's operations.
enum SdkRequestResult : int32_t {
    SR_FAILED = -1,        // no request record could be made
    SR_QUEUED = 0,
    SR_MISSING_ARG = 1,    // 1 to 10: which required argument is null or empty
    SR_ENGINE_REFUSED = 16,  // internal: the engine is at its session limit
    SR_DUPLICATE = 17,     // the same address and body are queued or running
};

// The code OnError gives, made from the engine's outcome.
enum SdkErrorCode : int32_t {
    SE_OTHER = -1,
    SE_OK = 0,
    SE_TRANSPORT = 1,    // subCode: libcurl's result code
    SE_HTTP_STATUS = 2,  // subCode: the HTTP status (400 or above)
};

// Option ids: the kind of a request, handed back in every delegate. A routed
// request's option id is its route id.
enum SdkOptionId : uint32_t {
    TVROPT_LOGIN_GET_TOKEN = 1,
    TVROPT_LOGIN_VERIFY_TOKEN = 2,
    TVROPT_GET_MYSELF_INFO = 3,
    TVROPT_PING_SESSION = 4,
    TVROPT_GET_LOGIN_SID = 6,
    TVROPT_REFRESH_VERIFY_CODE = 7,
    TVROPT_TEST_HTTP = 8,
    TVROPT_OPEN_STORE_PAGE = 9,
    TVROPT_MY_BOUGHT_GAMES = 38,
    TVROPT_NEW_BOUGHT_GAMES = 39,
    TVROPT_RECENTLY_PLAY_GAMES = 40,
    TVROPT_MY_RECOMMEND_GAMES = 41,
    TVROPT_REPORT_GAME_PLAY_TIME = 42,
    TVROPT_CHECK_PURCHASE_GAME = 43,
    TVROPT_UPLOAD_PC_CONFIGURE = 44,
    TVROPT_ACTION_REPORT = 45,
    TVROPT_GET_PC_CONFIG_LIST = 46,
    TVROPT_GET_GAME_CONFIG = 47,
    TVROPT_CHECK_UPDATE = 48,
    TVROPT_GET_CLIENT_UUID = 49,
    TVROPT_REGISTER_CLIENT = 50,
};

// The catalogue of every request to the platform's web services. Each operation
// checks its arguments, queues one request and returns SdkRequestResult. Texts
// are 8-bit (UTF-8 for the login data) and are put into addresses and JSON bodies
// as given. The last argument is the caller's task (may be null; it is copied).
// Runs on the caller's thread; owned by the ITolvaren object.
class ITvrMethod {
public:
    // GET https://AccountHost/sso/gettoken?v=2&username=<user>@<PortalDomain>&password=<md5 of password>
    virtual int OnLoginOauth(const char* user, const char* password, const UserTaskInfo* task) = 0;
    // As OnLoginOauth, then "&sid=<sid>&validcode=<code>".
    virtual int OnLoginOauthWithVerifyCode(const char* user, const char* password, const char* code,
                                           const char* sid, const UserTaskInfo* task) = 0;
    // POST of the push record "login" (the three token cookies and key).
    virtual int OnVerifyToken(const char* tkinf, const char* tkrsig, const char* tkmsig, const char* key,
                              const UserTaskInfo* task) = 0;
    // Sends nothing; returns 0.
    virtual int OnReserved3(const UserTaskInfo* task) = 0;
    // GET /api/pull.do?cmd=get_my_info&sid=<sid>
    virtual int OnGetUserInfomation(const char* sid, const UserTaskInfo* task) = 0;
    // GET of the login-check address; reserved is not used.
    virtual int OnTestHttp(const char* uid, intptr_t reserved, const UserTaskInfo* task) = 0;
    // GET of the store's root page.
    virtual int OnOpenStorePage(const UserTaskInfo* task) = 0;
    // GET /api/pull.do?cmd=ping&sid=<sid>
    virtual int OnPingSession(const char* sid, const UserTaskInfo* task) = 0;
    virtual int OnGetMyBougthGames(const char* userId, int page, int size, const UserTaskInfo* task) = 0;
    virtual int OnGetNewBougthGames(const char* userId, std::vector<int32_t> gameIds, const UserTaskInfo* task) = 0;
    virtual int OnCheckPurchaseGameByGameId(const char* userId, int64_t gameId, const UserTaskInfo* task) = 0;
    virtual int OnGetRecentlyPlayGames(const char* userId, int page, int size, int searchDays,
                                       const UserTaskInfo* task) = 0;
    virtual int OnGetMyRecommendGames(int page, int size, const UserTaskInfo* task) = 0;
    // POST of the push record "device_info".
    virtual int OnUploadPCConfigure(const char* sid, const PCConfigureInfo& info, const UserTaskInfo* task) = 0;
    virtual int OnReportMyGamePlayTime(const char* userId, int64_t gameId, int64_t gameTime, int64_t gameTimeSum,
                                       const UserTaskInfo* task) = 0;
    // GET /api/pcconfig
    virtual int OnGetPCConfigList(const UserTaskInfo* task) = 0;
    virtual int OnGetGameConfig(int64_t gameId, const UserTaskInfo* task) = 0;
    // POST of the push record "platform_log".
    virtual int OnActionReport(const char* name, const char* type, const char* param1, const char* param2,
                               const char* param3, const char* sid, const UserTaskInfo* task) = 0;
    // GET of the caller's version-check address as given; reserved is not used.
    virtual int OnCheckUpdate(intptr_t reserved, const char* url, const UserTaskInfo* task) = 0;
    // POST of the push record "check_device".
    virtual int OnGetClientUUID(const char* sid, const char* sn, const UserTaskInfo* task) = 0;
    // POST of the push record "check_device" with the public key.
    virtual int OnRegisterClientWithPublicKey(const char* sid, const char* sn, const char* publicKey,
                                              const UserTaskInfo* task) = 0;
    // GET https://AccountHost/getsessionid
    virtual int OnGetLoginSid(const UserTaskInfo* task) = 0;
    // GET https://AccountHost/captcha?sid=<sid>&refresh=1
    virtual int OnRefreshVerifyCode(const char* sid, const UserTaskInfo* task) = 0;

protected:
    // The catalogue belongs to the ITolvaren object; nobody deletes it through this type.
    ~ITvrMethod() = default;
};

class ITolvaren {
public:
    ITolvaren() = default;
    ITolvaren(const ITolvaren&) = default;             // copies the bindings
    ITolvaren& operator=(const ITolvaren&) = default;  // copies the bindings
    virtual ~ITolvaren() = default;

    // Makes and starts the HTTP engine: 0, or -1 when no engine could be made.
    // User-interface thread, once.
    virtual int Start() = 0;
    // Unbinds from the engine, stops it and drops it. Always 0.
    virtual int Stop() = 0;
    // Releases every running request without a result (OnDelegateWillRelease
    // only); queued ones stay queued and start as slots free up.
    virtual void CancelAll() = 0;
    // The catalogue, valid while this object lives.
    virtual ITvrMethod* GetMethod() = 0;
    virtual bool Reserved5(intptr_t, intptr_t) = 0;
    virtual bool Reserved6(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) = 0;
    virtual bool Reserved7(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) = 0;
    virtual bool Reserved8(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) = 0;
    // Releases, as CancelAll does, only the running requests whose task name
    // equals name; every other request goes on. Any thread.
    virtual void CancelByName(const char* name) = 0;

    // The delegate lists have no lock: bind before requests run, unbind after
    // Stop. Pointers handed to a listener are valid only during the call.
    Util::Delegate<void(unsigned int optionId, const char* responseHeaders, ParsingObject* reply,
                        const UserTaskInfo* task, const httpengine::RequestDetails* details)>
        OnComplete;
    Util::Delegate<void(unsigned int optionId, int code, int subCode, ParsingObject* reply, const UserTaskInfo* task,
                        const httpengine::RequestDetails* details)>
        OnError;
    Util::Delegate<void(unsigned int optionId, const UserTaskInfo* task)> OnDelegateWillRelease;
    // Not fired.
    Util::Delegate<void(unsigned int optionId, const UserTaskInfo* task)> OnReserved1;
    Util::Delegate<void(unsigned int optionId, const UserTaskInfo* task)> OnReserved2;
};

class TvrFactory {
public:
    // The live service object, or a new one (without an engine) when none lives.
    // No lock: called on the user-interface thread while plug-ins start.
    static boost::shared_ptr<ITolvaren> getTolvaren();
    static boost::weak_ptr<ITolvaren> mTvrPtr;
};

}  // namespace tolvaren
