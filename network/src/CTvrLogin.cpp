/*
 * Sends the login's token, verification and own-information requests through a shared service API
 * object and filters the replies that the engine thread reports back. Each request carries a name
 * and the attempt number. A reply counts only while that attempt is current and, for token and
 * verification, only while its kind is the last one sent. A good token reply goes straight on to
 * verification, and a good verification stores the user id and the cookies. Results go out through
 * the OnGetTokenResult, OnVerifyTokenResult, OnGetMyInfoResult and OnLogoutResult delegates. While
 * the attempt is 0, as it is before beginAttempt and after logout, every reply is dropped.
 */
#include "CTvrLogin.h"

#include "ITolvaren.h"
#include "tolvaren/ParsingObject.h"
#include "util/Log.h"

#include <cstring>
#include <strings.h>

namespace network {
namespace {

constexpr const char* kLog = "NetworkLog";
constexpr const char* kTagToken = "login_oauth";
constexpr const char* kTagVerify = "verify_token";
constexpr const char* kTagMyInfo = "get_myselfinfo";

// The struct is zeroed first, so copying at most size-1 characters always leaves a terminating
// NUL. The attempt is stored as the pointer's integer value and points at nothing: attempt 7
// becomes context (void*)7, and AttemptOf turns it back into 7.
tolvaren::UserTaskInfo MakeTask(const char* name, uint32_t attempt) {
    tolvaren::UserTaskInfo task;
    std::memset(&task, 0, sizeof task);
    std::strncpy(task.name, name, sizeof task.name - 1);
    task.context = reinterpret_cast<void*>(static_cast<uintptr_t>(attempt));
    return task;
}

// The value was widened from a uint32_t, so narrowing it back returns exactly the attempt stored
// by MakeTask.
uint32_t AttemptOf(const tolvaren::UserTaskInfo* task) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task->context));
}

// The length is bounded by the array, so a name that fills the array with no NUL is still read
// safely.
std::string NameOf(const tolvaren::UserTaskInfo* task) {
    return std::string(task->name, strnlen(task->name, sizeof task->name));
}

// Keeps only the low 32 bits, so 4294967297 becomes 1. For that reason callers test success on the
// full value and use this narrowed value only for logging and reporting.
int Int32(long long value) { return static_cast<int>(static_cast<uint32_t>(value)); }

// Null becomes an empty string.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

CTvrLogin::CTvrLogin() : CTvrLogin(tolvaren::TvrFactory::getTolvaren()) {}

CTvrLogin::CTvrLogin(boost::shared_ptr<tolvaren::ITolvaren> api) : m_api(std::move(api)) {}

// Unbinds both handlers, so the service API keeps no delegate that points to a destroyed object.
CTvrLogin::~CTvrLogin() {
    if (m_api) {
        m_api->OnComplete -= Util::MakeDelegate(this, &CTvrLogin::onTvrLoginComplated);
        m_api->OnError -= Util::MakeDelegate(this, &CTvrLogin::onTvrLoginError);
    }
}

// The handlers are bound before Start, so no reply reported after the engine runs can miss them.
void CTvrLogin::initialize() {
    if (!m_api)
        return;
    m_api->OnComplete += Util::MakeDelegate(this, &CTvrLogin::onTvrLoginComplated);
    m_api->OnError += Util::MakeDelegate(this, &CTvrLogin::onTvrLoginError);
    m_api->Start();
}

void CTvrLogin::unInitialize() {
    if (!m_api)
        return;
    // The engine first: its thread fires these delegates, whose lists have no lock.
    m_api->Stop();
    m_api->OnComplete -= Util::MakeDelegate(this, &CTvrLogin::onTvrLoginComplated);
    m_api->OnError -= Util::MakeDelegate(this, &CTvrLogin::onTvrLoginError);
}

// Attempt 0 is reserved for "no attempt": isCurrentLocked rejects every reply while m_attempt is
// 0, so a usable attempt number must be nonzero.
void CTvrLogin::beginAttempt(uint32_t attempt) {
    Util::Lock hold(m_lock);
    m_attempt = attempt;
}

uint32_t CTvrLogin::currentAttempt() const {
    Util::Lock hold(m_lock);
    return m_attempt;
}

std::string CTvrLogin::getUserid() const {
    Util::Lock hold(m_lock);
    return m_userid;
}

// Each out pointer may be null and is then skipped. All three are copied under one lock, so they
// always come from the same verification.
void CTvrLogin::getToken(std::string* tkinf, std::string* tkrsig, std::string* tkmsig) const {
    Util::Lock hold(m_lock);
    if (tkinf)
        *tkinf = m_cookies.tkinf;
    if (tkrsig)
        *tkrsig = m_cookies.tkrsig;
    if (tkmsig)
        *tkmsig = m_cookies.tkmsig;
}

bool CTvrLogin::login(const char* account, const char* password) {
    // Capturing by reference is sound because sendTokenRequest calls the lambda before it returns.
    return sendTokenRequest([&](tolvaren::ITvrMethod* methods, tolvaren::UserTaskInfo* task) {
        return methods->OnLoginOauth(account, password, task);
    });
}

bool CTvrLogin::loginByCode(const char* account, const char* password, const char* code, const char* sid) {
    return sendTokenRequest([&](tolvaren::ITvrMethod* methods, tolvaren::UserTaskInfo* task) {
        return methods->OnLoginOauthWithVerifyCode(account, password, code, sid, task);
    });
}

// The order is: cancel the login's older requests, record the token tag under the lock, then send.
// The task lives on this stack frame for the duration of the call. The result is true only when
// send returns 0.
bool CTvrLogin::sendTokenRequest(const std::function<int(tolvaren::ITvrMethod*, tolvaren::UserTaskInfo*)>& send) {
    if (!m_api)
        return false;
    cancelOwnRequests();
    tolvaren::ITvrMethod* methods = m_api->GetMethod();
    if (!methods)
        return false;
    uint32_t attempt;
    {
        Util::Lock hold(m_lock);
        attempt = m_attempt;
        // Once the tag changes, a verification reply that is still in flight no longer passes
        // isCurrentLocked.
        m_currentTag = kTagToken;
    }
    tolvaren::UserTaskInfo task = MakeTask(kTagToken, attempt);
    return send(methods, &task) == 0;
}

void CTvrLogin::cancelOwnRequests() {
    if (!m_api)
        return;
    // The service object is shared with the request core: its requests (action
    // reports and the like) are none of the login's business and go on.
    for (const char* tag : {kTagToken, kTagVerify, kTagMyInfo})
        m_api->CancelByName(tag);
}

bool CTvrLogin::verifyToken(const char* tkinf, const char* tkrsig, const char* tkmsig, const char* key) {
    uint32_t attempt;
    {
        Util::Lock hold(m_lock);
        attempt = m_attempt;
    }
    // Null token parts become empty strings. The attempt read here is checked again inside
    // sendVerification, after cancelling.
    return sendVerification(Cookies{Text(tkinf), Text(tkrsig), Text(tkmsig)}, key, attempt);
}

bool CTvrLogin::sendVerification(const Cookies& cookies, const char* key, uint32_t attempt) {
    if (!m_api)
        return false;
    cancelOwnRequests();
    tolvaren::ITvrMethod* methods = m_api->GetMethod();
    if (!methods)
        return false;
    {
        Util::Lock hold(m_lock);
        // Checked after cancelling and under the lock. A caller whose attempt was superseded sends
        // nothing and gets false.
        if (attempt != m_attempt)
            return false;  // a newer attempt has begun meanwhile
        m_currentTag = kTagVerify;
        // Kept so that a successful verification reply can promote exactly these cookies into
        // m_cookies.
        m_verifying = cookies;
    }
    tolvaren::UserTaskInfo task = MakeTask(kTagVerify, attempt);
    return methods->OnVerifyToken(cookies.tkinf.c_str(), cookies.tkrsig.c_str(), cookies.tkmsig.c_str(),
                                  key ? key : "", &task) == 0;
}

// Clears all login state under the lock. With cancelRequests set, the running requests are
// released and no logout result fires here; otherwise OnLogoutResult(0, 0, nullptr) fires at once.
void CTvrLogin::logout(bool cancelRequests) {
    {
        Util::Lock hold(m_lock);
        m_userid.clear();
        m_cookies = Cookies();
        m_verifying = Cookies();
        m_attempt = 0;  // whatever is still to come belongs to no attempt
    }
    if (cancelRequests) {
        cancelOwnRequests();
    } else {
        OnLogoutResult(0, 0, nullptr);
    }
}

// Needs the user id that a successful verification stored. The task carries the current attempt,
// so a reply that arrives after logout or after a new attempt is dropped.
void CTvrLogin::getMyInfo() {
    if (!m_api)
        return;
    tolvaren::ITvrMethod* methods = m_api->GetMethod();
    if (!methods)
        return;
    std::string userid;
    uint32_t attempt;
    {
        Util::Lock hold(m_lock);
        userid = m_userid;
        attempt = m_attempt;
    }
    if (userid.empty()) {
        TVR_LOG_ERR(kLog) << "CTvrLogin::getMyInfo| My user id is null, update failed!";
        return;
    }
    tolvaren::UserTaskInfo task = MakeTask(kTagMyInfo, attempt);
    methods->OnGetUserInfomation(userid.c_str(), &task);
}

// Both the last-sent tag and the task's name must equal tag. For example, if attempt 4 sent a
// token request and then a verification, a late token reply for attempt 4 fails on m_currentTag.
bool CTvrLogin::isCurrentLocked(const tolvaren::UserTaskInfo* task, const char* tag) const {
    return task && m_attempt != 0 && m_currentTag == tag && AttemptOf(task) == m_attempt && NameOf(task) == tag;
}

void CTvrLogin::onTvrLoginComplated(unsigned optionId, const char* /*responseHeaders*/,
                                    tolvaren::ParsingObject* reply, const tolvaren::UserTaskInfo* task,
                                    const httpengine::RequestDetails* /*details*/) {
    if (optionId == TVROPT_LOGIN_GET_TOKEN) {
        Util::Lock hold(m_lock);
        if (!isCurrentLocked(task, kTagToken)) {
            TVR_LOG_DEBUG(kLog) << "CTvrLogin::onTvrLoginComplated | a token reply of an earlier request, dropped";
            return;
        }
        if (!reply || !reply->isUseable()) {
            // The attempt ends by the authoring time-out.
            TVR_LOG_ERR(kLog) << "CTvrLogin::onTvrLoginComplated| result is NULL! ";
            return;
        }
        // Compared in all 64 bits: 4294967297 is no success.
        const long long fullStatus = reply->getSubNumbericByKey("status");
        const int status = Int32(fullStatus);
        const std::string msg = reply->getSubStringByKey("msg");
        // Success needs status to be exactly 1 over all 64 bits and a nonempty msg. Any other
        // reply is reported with the narrowed status and subcode -1.
        if (fullStatus == 1 && !msg.empty()) {
            Cookies cookies;
            // Without a data object, the cookies stay empty and are still sent for verification.
            if (auto data = reply->getSubObjectByKey("data")) {
                cookies.tkinf = data->getSubStringByKey("tkinf58217");
                cookies.tkrsig = data->getSubStringByKey("tkrsig58217");
                cookies.tkmsig = data->getSubStringByKey("tkmsig58217");
            }
            TVR_LOG_DEBUG(kLog) << "CTvrLogin::onTvrLoginComplated | login cookies received";
            // Sent with the lock held: a new attempt cannot begin in between and
            // have its own request released by this verification's cancel.
            sendVerification(cookies, "", m_attempt);
            return;
        }
        // The reply text is not logged: a token reply may carry the cookies.
        TVR_LOG_ERR(kLog) << "CTvrLogin::onTvrLoginComplated| TVROPT_LOGIN_GET_TOKEN error : status " << status
                          << " msg " << msg;
        OnGetTokenResult(status, -1, reply);
    } else if (optionId == TVROPT_LOGIN_VERIFY_TOKEN) {
        Util::Lock hold(m_lock);
        if (!isCurrentLocked(task, kTagVerify)) {
            TVR_LOG_DEBUG(kLog) << "CTvrLogin::onTvrLoginComplated | a verification reply of an earlier request, dropped";
            return;
        }
        if (!reply || !reply->isUseable()) {
            TVR_LOG_ERR(kLog) << "CTvrLogin::onTvrLoginComplated| result is NULL! ";
            // A missing or unusable verification reply is reported with the fixed values 3 and 1
            // and no reply object.
            OnVerifyTokenResult(3, 1, nullptr);
            return;
        }
        const long long fullCode = reply->getSubNumbericByKey("code");
        const int code = Int32(fullCode);
        // Success is 200 over the full 64 bits. m_cookies is promoted from m_verifying even when
        // data is missing, in which case m_userid keeps its earlier value.
        if (fullCode == 200) {
            if (auto data = reply->getSubObjectByKey("data"))
                m_userid = data->getSubStringByKey("sid");
            else
                TVR_LOG_ERR(kLog) << "CTvrLogin::onTvrLoginComplated | data is null.";
            m_cookies = m_verifying;
            OnVerifyTokenResult(0, 0, reply);
            return;
        }
        TVR_LOG_ERR(kLog) << "CTvrLogin::onTvrLoginComplated| TVROPT_LOGIN_VERIFY_TOKEN error : code " << code
                          << " info " << reply->getSubStringByKey("info");
        OnVerifyTokenResult(code, -1, reply);
    } else if (optionId == TVROPT_GET_MYSELF_INFO) {
        Util::Lock hold(m_lock);
        // The request core's own information requests carry another name.
        if (!task || strcasecmp(NameOf(task).c_str(), kTagMyInfo) != 0)
            return;
        if (m_attempt == 0 || AttemptOf(task) != m_attempt) {
            TVR_LOG_DEBUG(kLog) << "CTvrLogin::onTvrLoginComplated | own information of an earlier attempt, dropped";
            return;
        }
        // A null reply counts as code 0, which is not 200, so it is reported as a failure with
        // code 0.
        const long long fullCode = reply ? reply->getSubNumbericByKey("code") : 0;
        const int code = Int32(fullCode);
        if (fullCode == 200) {
            OnGetMyInfoResult(0, 0, reply);
            return;
        }
        TVR_LOG_ERR(kLog) << "CTvrLogin::onTvrLoginComplated| TVROPT_GET_MYSELF_INFO error : code " << code
                          << " info " << (reply ? reply->getSubStringByKey("info") : std::string());
        OnGetMyInfoResult(code, -1, reply);
    }
}

void CTvrLogin::onTvrLoginError(unsigned optionId, int code, int subCode, tolvaren::ParsingObject* reply,
                                const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails* /*details*/) {
    // Uses the same filters as the completion handler. An error that fails them is dropped
    // silently.
    Util::Lock hold(m_lock);
    if (optionId == TVROPT_LOGIN_GET_TOKEN) {
        if (isCurrentLocked(task, kTagToken))
            OnGetTokenResult(code, subCode, reply);
    } else if (optionId == TVROPT_LOGIN_VERIFY_TOKEN) {
        if (isCurrentLocked(task, kTagVerify))
            OnVerifyTokenResult(code, subCode, reply);
    } else if (optionId == TVROPT_GET_MYSELF_INFO) {
        if (task && strcasecmp(NameOf(task).c_str(), kTagMyInfo) == 0 && m_attempt != 0 &&
            AttemptOf(task) == m_attempt)
            OnGetMyInfoResult(code, subCode, reply);
    }
}

}  // namespace network
