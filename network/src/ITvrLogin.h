#pragma once
// The login object's contract: the account requests of a login over the service
// API (token by password or captcha, token verification, the user's own
// information) and their results.
//
// Threads: the requests are sent on the user-interface thread, except the
// verification that follows a successful token reply, which is sent on the
// service API's engine thread. The result delegates fire on the engine thread
// (OnLogoutResult on the caller of logout). The user id, the token cookies and
// the attempt are guarded by the login object's lock: read them only through
// these operations.
#include "comm/Delegate.h"

#include <cstdint>
#include <string>

namespace network {

class ITvrLogin {
public:
    // (errCode, subErrCode, the reply as a tolvaren::ParsingObject* or null).
    // The reply is valid only during the call.
    using ResultDelegate = Util::Delegate<void(int, int, void*), Util::PolicySingleThreaded>;

    ResultDelegate OnVerifyTokenResult;
    ResultDelegate OnGetTokenResult;
    ResultDelegate OnGetMyInfoResult;
    ResultDelegate OnLogoutResult;

    virtual ~ITvrLogin() = default;
    // Binds to the service API's completion and error delegates and starts its HTTP engine.
    virtual void initialize() = 0;
    // Stops the service API's engine, then unbinds.
    virtual void unInitialize() = 0;
    // True when the request was queued.
    virtual bool login(const char* account, const char* password) = 0;
    virtual bool loginByCode(const char* account, const char* password, const char* code, const char* sid) = 0;
    // Forgets the user id and the token cookies and drops every reply still to
    // come; cancelRequests: also release the login's own running requests, else
    // fire OnLogoutResult (0, 0, null) at once.
    virtual void logout(bool cancelRequests) = 0;
    virtual void getMyInfo() = 0;
    virtual bool verifyToken(const char* tkinf, const char* tkrsig, const char* tkmsig, const char* key) = 0;
    // A copy of the user id: empty when nobody is signed in.
    virtual std::string getUserid() const = 0;
    // Copies of the token cookies of the account signed in (or being verified).
    virtual void getToken(std::string* tkinf, std::string* tkrsig, std::string* tkmsig) const = 0;
    // The requests sent from now on belong to this login attempt; replies of
    // other attempts are dropped. While a result delegate fires on the engine
    // thread, currentAttempt() is the attempt of that reply.
    virtual void beginAttempt(uint32_t attempt) = 0;
    virtual uint32_t currentAttempt() const = 0;
};

}  // namespace network
