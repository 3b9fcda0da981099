#pragma once
// CTvrReqMethod: the nineteen named requests of "tvr_reqcore". Each tags its request
// with its command id and a C-heap copy of the caller's RequestUserData (carried by
// a TvrReqTaskWrap in the request's UserTaskInfo, named "request_task") and calls
// one operation of the service API's method catalogue.
//
// Threads: any caller thread (the user-interface thread, the main window's heartbeat
// and game threads); the object keeps no mutable state, and the service object
// guards its own queue. Once the service API has accepted a request, its wrapper
// belongs to the reply router, which deletes it on the engine thread; a refused
// request's wrapper is deleted here, at once.
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

#include "ITolvaren.h"
#include "ITvrReqCore.h"

class CTvrReqMethod final : public ITvrReqMethod {
public:
    explicit CTvrReqMethod(boost::shared_ptr<tolvaren::ITolvaren> service);
    ~CTvrReqMethod() = default;
    CTvrReqMethod(const CTvrReqMethod&) = delete;
    CTvrReqMethod& operator=(const CTvrReqMethod&) = delete;

    int GetUserInfomation(const char* sid, const RequestUserData* userData) override;
    int TestHttp(const char* uid, const char* record, const RequestUserData* userData) override;
    int OpenStorePage(const RequestUserData* userData) override;
    int PingSession(const char* sid, const RequestUserData* userData) override;
    int GetMyBougthGames(const char* userID, int page, int size, const RequestUserData* userData) override;
    int GetNewBougthGames(const char* userID, std::vector<int32_t> gameIds, const RequestUserData* userData) override;
    int CheckPurchaseGameByGameId(const char* userID, int64_t gameID, const RequestUserData* userData) override;
    int GetRecentlyPlayGames(const char* userID, int page, int size, int searchDays,
                             const RequestUserData* userData) override;
    int GetMyRecommendGames(int page, int size, const RequestUserData* userData) override;
    int UploadPCConfigure(const char* sid, const char* cpu, const char* graphic, const char* memory,
                          const char* directx, const char* os, const char* sn,
                          const RequestUserData* userData) override;
    int ReportMyGamePlayTime(const char* userID, int64_t gameID, int64_t gameTime, int64_t gameTimeSum,
                             const RequestUserData* userData) override;
    int GetPCConfigList(const RequestUserData* userData) override;
    int GetGameConfig(int64_t gameID, const RequestUserData* userData) override;
    int ActionReport(const char* name, const char* type, const char* param1, const char* param2, const char* param3,
                     const char* sid, const RequestUserData* userData) override;
    int CheckUpdate(const char* reserved, const char* url, const RequestUserData* userData) override;
    int GetClientUUID(const char* sid, const char* sn, const RequestUserData* userData) override;
    int RegisterClientWithPublicKey(const char* sid, const char* sn, const char* publicKey,
                                    const RequestUserData* userData) override;
    int GetLoginSid(const RequestUserData* userData) override;
    int RefreshVerifyCode(const char* sid, const RequestUserData* userData) override;

    // The number TestHttp reads from its record: the signed decimal that starts at
    // the record's 258th character, 0 when the record is shorter or null.
    static int64_t TestHttpNumber(const char* record);

private:
    // Runs the common steps around call(methods, task): trace line, wrapper with the
    // tag copy, the service call, and on refusal the wrapper's deletion.
    template <class Call>
    int Issue(const char* name, int32_t cmd, const RequestUserData* userData, Call call);

    boost::shared_ptr<tolvaren::ITolvaren> m_service;
};
