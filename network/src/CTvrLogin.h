#pragma once
// CTvrLogin: the login's account requests over the process-wide service API
// object (tolvaren::ITolvaren), and their results.
//
// Every request carries its login attempt in the context pointer of its
// tolvaren::UserTaskInfo; a reply is taken only when its request name matches the
// last token or verification request sent and its attempt is the current one.
// Replies of an earlier attempt are dropped without a trace, so they can neither
// fail nor advance a later attempt.
//
// Locking: m_lock guards the tag, the attempt, the user id and the cookies. On
// the engine thread a reply handler holds it from its checks through the
// delegate it fires (and the verification it sends), so that a new attempt
// begins either before the reply is examined or after its result is queued. The
// user-interface thread holds it only for short copies and never while calling
// the service API.
#include "ITvrLogin.h"

#include "util/Thread.h"

#include <boost/shared_ptr.hpp>

#include <functional>

namespace httpengine {
struct RequestDetails;
}
namespace tolvaren {
class ITolvaren;
class ITvrMethod;
class ParsingObject;
struct UserTaskInfo;
}  // namespace tolvaren

namespace network {

// Option identifiers of the service API's reports that the login picks.
enum LoginOption : unsigned {
    TVROPT_LOGIN_GET_TOKEN = 1,
    TVROPT_LOGIN_VERIFY_TOKEN = 2,
    TVROPT_GET_MYSELF_INFO = 3,
};

class CTvrLogin : public ITvrLogin {
public:
    // api: the service API object (by default the process's one).
    CTvrLogin();
    explicit CTvrLogin(boost::shared_ptr<tolvaren::ITolvaren> api);
    ~CTvrLogin() override;

    void initialize() override;
    void unInitialize() override;
    bool login(const char* account, const char* password) override;
    bool loginByCode(const char* account, const char* password, const char* code, const char* sid) override;
    void logout(bool cancelRequests) override;
    void getMyInfo() override;
    bool verifyToken(const char* tkinf, const char* tkrsig, const char* tkmsig, const char* key) override;
    std::string getUserid() const override;
    void getToken(std::string* tkinf, std::string* tkrsig, std::string* tkmsig) const override;
    void beginAttempt(uint32_t attempt) override;
    uint32_t currentAttempt() const override;

    // Bound to the service API's OnComplete and OnError; engine thread.
    void onTvrLoginComplated(unsigned optionId, const char* responseHeaders, tolvaren::ParsingObject* reply,
                             const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails* details);
    void onTvrLoginError(unsigned optionId, int code, int subCode, tolvaren::ParsingObject* reply,
                         const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails* details);

private:
    struct Cookies {
        std::string tkinf, tkrsig, tkmsig;
    };
    // Releases the login's own running requests (token, verification and own
    // information, of any attempt); those of other senders go on.
    void cancelOwnRequests();
    // Cancels the login's running requests and sends the verification of cookies for
    // attempt. Called with m_lock held on the engine thread, without it on the
    // user-interface thread.
    bool sendVerification(const Cookies& cookies, const char* key, uint32_t attempt);
    // Cancels the login's running requests and sends a token request of the current
    // attempt: send issues it with the method table and the request's task and
    // returns the method's result. User-interface thread, without m_lock.
    bool sendTokenRequest(const std::function<int(tolvaren::ITvrMethod*, tolvaren::UserTaskInfo*)>& send);
    // True when the reply to task answers the last token or verification request
    // sent, named tag, of the current attempt. With m_lock held.
    bool isCurrentLocked(const tolvaren::UserTaskInfo* task, const char* tag) const;

    mutable Util::Mutex m_lock;
    std::string m_currentTag;
    std::string m_userid;
    Cookies m_cookies;    // of the account verified last
    Cookies m_verifying;  // sent with the last verification
    uint32_t m_attempt = 0;
    boost::shared_ptr<tolvaren::ITolvaren> m_api;
};

}  // namespace network
