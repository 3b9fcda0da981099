#pragma once
// The catalogue of service requests (tolvaren::ITvrMethod): checks arguments,
// composes each request's address, body and headers, and queues it with the
// manager. Runs on the caller's thread; keeps no state but the route table,
// which is made once, thread-safely, on first use.
#include "ITolvaren.h"
#include "TvrRequest.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace tolvaren {

class CSDKManager;

class CSDKMethodImpl : public ITvrMethod {
public:
    explicit CSDKMethodImpl(CSDKManager* manager) : m_manager(manager) {}
    virtual ~CSDKMethodImpl() = default;

    int OnLoginOauth(const char* user, const char* password, const UserTaskInfo* task) override;
    int OnLoginOauthWithVerifyCode(const char* user, const char* password, const char* code, const char* sid,
                                   const UserTaskInfo* task) override;
    int OnVerifyToken(const char* tkinf, const char* tkrsig, const char* tkmsig, const char* key,
                      const UserTaskInfo* task) override;
    int OnReserved3(const UserTaskInfo* task) override;
    int OnGetUserInfomation(const char* sid, const UserTaskInfo* task) override;
    int OnTestHttp(const char* uid, intptr_t reserved, const UserTaskInfo* task) override;
    int OnOpenStorePage(const UserTaskInfo* task) override;
    int OnPingSession(const char* sid, const UserTaskInfo* task) override;
    int OnGetMyBougthGames(const char* userId, int page, int size, const UserTaskInfo* task) override;
    int OnGetNewBougthGames(const char* userId, std::vector<int32_t> gameIds, const UserTaskInfo* task) override;
    int OnCheckPurchaseGameByGameId(const char* userId, int64_t gameId, const UserTaskInfo* task) override;
    int OnGetRecentlyPlayGames(const char* userId, int page, int size, int searchDays,
                               const UserTaskInfo* task) override;
    int OnGetMyRecommendGames(int page, int size, const UserTaskInfo* task) override;
    int OnUploadPCConfigure(const char* sid, const PCConfigureInfo& info, const UserTaskInfo* task) override;
    int OnReportMyGamePlayTime(const char* userId, int64_t gameId, int64_t gameTime, int64_t gameTimeSum,
                               const UserTaskInfo* task) override;
    int OnGetPCConfigList(const UserTaskInfo* task) override;
    int OnGetGameConfig(int64_t gameId, const UserTaskInfo* task) override;
    int OnActionReport(const char* name, const char* type, const char* param1, const char* param2,
                       const char* param3, const char* sid, const UserTaskInfo* task) override;
    int OnCheckUpdate(intptr_t reserved, const char* url, const UserTaskInfo* task) override;
    int OnGetClientUUID(const char* sid, const char* sn, const UserTaskInfo* task) override;
    int OnRegisterClientWithPublicKey(const char* sid, const char* sn, const char* publicKey,
                                      const UserTaskInfo* task) override;
    int OnGetLoginSid(const UserTaskInfo* task) override;
    int OnRefreshVerifyCode(const char* sid, const UserTaskInfo* task) override;

private:
    // A request to a fixed address: fresh connection, no extra headers.
    int queueFixed(uint32_t optionId, httpengine::HttpMethod method, const std::string& url,
                   const std::string& body, const UserTaskInfo* task);
    // A request to a route of the route table: not fresh, with the two extra
    // headers; ".json" is appended for the JSON routes. method names the caller
    // in the log line of the JSON text.
    boost::shared_ptr<TvrRequest> composeRouteUrl(uint32_t routeId, httpengine::HttpMethod method, bool jsonRoute,
                                                  const std::string& body, const UserTaskInfo* task);
    int queueRoute(const char* caller, uint32_t routeId, httpengine::HttpMethod method, bool jsonRoute,
                   const std::string& body, const UserTaskInfo* task);
    int queue(const boost::shared_ptr<TvrRequest>& request);

    CSDKManager* m_manager;  // not owned; the manager owns this catalogue
};

}  // namespace tolvaren
