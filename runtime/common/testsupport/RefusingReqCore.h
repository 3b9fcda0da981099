#pragma once
// A stand-in request core ("tvr_reqcore") that refuses every request with -1.
// A test derives from it and overrides the requests it wants to see, so that a
// new request in ITvrReqMethod is added here once. Shared by the tests of the
// host and of the window plug-ins (target TvrCommTestSupport).
#include "ITvrReqCore.h"

#include <cstdint>
#include <vector>

class RefusingReqCore : public ITvrReqCore, public ITvrReqMethod {
public:
    ITvrReqMethod* GetReqMethod() override { return this; }
    void Reserved2() override {}
    bool HandleMessage(const IAPP_msgqueue::TMSGDATA*) override { return false; }

    int GetUserInfomation(const char*, const RequestUserData*) override { return -1; }
    int TestHttp(const char*, const char*, const RequestUserData*) override { return -1; }
    int OpenStorePage(const RequestUserData*) override { return -1; }
    int PingSession(const char*, const RequestUserData*) override { return -1; }
    int GetMyBougthGames(const char*, int, int, const RequestUserData*) override { return -1; }
    int GetNewBougthGames(const char*, std::vector<int32_t>, const RequestUserData*) override { return -1; }
    int CheckPurchaseGameByGameId(const char*, int64_t, const RequestUserData*) override { return -1; }
    int GetRecentlyPlayGames(const char*, int, int, int, const RequestUserData*) override { return -1; }
    int GetMyRecommendGames(int, int, const RequestUserData*) override { return -1; }
    int UploadPCConfigure(const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                          const RequestUserData*) override {
        return -1;
    }
    int ReportMyGamePlayTime(const char*, int64_t, int64_t, int64_t, const RequestUserData*) override { return -1; }
    int GetPCConfigList(const RequestUserData*) override { return -1; }
    int GetGameConfig(int64_t, const RequestUserData*) override { return -1; }
    int ActionReport(const char*, const char*, const char*, const char*, const char*, const char*,
                     const RequestUserData*) override {
        return -1;
    }
    int CheckUpdate(const char*, const char*, const RequestUserData*) override { return -1; }
    int GetClientUUID(const char*, const char*, const RequestUserData*) override { return -1; }
    int RegisterClientWithPublicKey(const char*, const char*, const char*, const RequestUserData*) override {
        return -1;
    }
    int GetLoginSid(const RequestUserData*) override { return -1; }
    int RefreshVerifyCode(const char*, const RequestUserData*) override { return -1; }
};
