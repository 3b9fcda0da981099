/*
 * Connects the login state machine to the network service. The nine action handlers run when the
 * controller fires them; each returns 0 or -1 to the controller. The four result handlers turn
 * request results into queued machine events. A failure event carries a LoginError made with new,
 * and whoever receives it owns it: enqueue passes it on to the controller, or deletes it when
 * there is no controller, and onNetworkLoginFailed takes it back with a unique_ptr. m_loggedIn is
 * set by onNetworkLoginSucceed and cleared at a new login, at a break and at a logout result.
 * m_exitCounter decides whether a logout result also queues EVT_EXITED.
 */
#include "NetworkRespHandler.h"

#include "CTvrNetwork.h"
#include "ITolvaren.h"
#include "tolvaren/ParsingObject.h"
#include "ITvrLogin.h"
#include "LoginError.h"
#include "NetworkController.h"

#include "util/Log.h"

namespace network {
namespace {

constexpr const char* kLog = "NetworkLog";

// The reply handed to a result handler is a tolvaren::ParsingObject or null, so a null reply stays
// null.
tolvaren::ParsingObject* Reply(void* reply) { return static_cast<tolvaren::ParsingObject*>(reply); }

// Keeps the low 32 bits of a server code. For example, 4294967496 (2^32 + 200) becomes 200.
int Int32(long long value) { return static_cast<int>(static_cast<uint32_t>(value)); }

}  // namespace

NetworkRespHandler::NetworkRespHandler(CTvrNetwork* network) : m_network(network) {}

NetworkRespHandler::~NetworkRespHandler() = default;

void NetworkRespHandler::initialize() {
    // Without a service object or controller there is nothing to bind to, so the handler stays
    // unbound and only logs.
    NetworkController* c = m_network ? m_network->controller() : nullptr;
    if (!c) {
        TVR_LOG_ERR(kLog) << "NetworkRespHandler::initializepoint information == NULL";
        return;
    }
    // Each delegate targets this object, so unInitialize must remove them before the handler is
    // destroyed. unInitialize removes the same nine pairs.
    c->OnNetworkDoLogin += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkDoLogin);
    c->OnNetworkDoLogout += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkDoLogout);
    c->OnNetworkDoApiReady += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkDoApiReady);
    c->OnNetworkLoginStart += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkLoginStart);
    c->OnNetworkLoginSucceed += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkLoginSucceed);
    c->OnNetworkLoginFailed += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkLoginFailed);
    c->OnNetworkBroken += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkBroken);
    c->OnNetworkExiting += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkExiting);
    c->OnNetworkExited += Util::MakeDelegate(this, &NetworkRespHandler::onNetworkExited);
}

void NetworkRespHandler::unInitialize() {
    NetworkController* c = m_network ? m_network->controller() : nullptr;
    if (!c) {
        TVR_LOG_ERR(kLog) << "NetworkRespHandler::unInitializepoint information == NULL";
        return;
    }
    c->OnNetworkDoLogin -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkDoLogin);
    c->OnNetworkDoLogout -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkDoLogout);
    c->OnNetworkDoApiReady -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkDoApiReady);
    c->OnNetworkLoginStart -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkLoginStart);
    c->OnNetworkLoginSucceed -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkLoginSucceed);
    c->OnNetworkLoginFailed -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkLoginFailed);
    c->OnNetworkBroken -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkBroken);
    c->OnNetworkExiting -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkExiting);
    c->OnNetworkExited -= Util::MakeDelegate(this, &NetworkRespHandler::onNetworkExited);
}

// Tags the login object with the controller's current attempt, then queues one request chosen by
// the login type: code, token, or account and password for any other type. It returns -1 when
// there is no login object or the request was not queued.
int NetworkRespHandler::onNetworkDoLogin(void* /*data*/) {
    ITvrLogin* login = m_network->login();
    bool queued = false;
    if (login) {
        const int type = m_network->loginType();
        TVR_LOG_DEBUG(kLog) << "NetworkRespHandler::onNetworkDoLogin | 登陆类型 type = " << type;
        // The requests of this attempt carry its number; replies of earlier ones are dropped.
        login->beginAttempt(m_network->controller()->currentAttempt());
        if (type == CTvrNetwork::LOGIN_TYPE_CODE)
            queued = login->loginByCode(m_network->account().c_str(), m_network->password().c_str(),
                                        m_network->code().c_str(), m_network->sid().c_str());
        else if (type == CTvrNetwork::LOGIN_TYPE_TOKEN)
            queued = login->verifyToken(m_network->tkinf().c_str(), m_network->tkrsig().c_str(),
                                        m_network->tkmsig().c_str(), "");
        else
            queued = login->login(m_network->account().c_str(), m_network->password().c_str());
    }
    // Cleared whatever the outcome, so a new attempt is not reported as logged in because of an
    // earlier one.
    m_loggedIn = false;
    if (!queued) {
        // The attempt ends by the authoring time-out.
        TVR_LOG_ERR(kLog) << "NetworkRespHandler::onNetworkDoLogin | failed to login";
        return -1;
    }
    return 0;
}

int NetworkRespHandler::onNetworkDoLogout(void* data) {
    TVR_LOG_DEBUG(kLog) << "NetworkRespHandler::onNetworkDoLogout| fire OnNotifyNetworkLogout";
    // logout(false) reports through the login object's logout result, which runs onLogoutResult
    // before this notification fires.
    if (ITvrLogin* login = m_network->login())
        login->logout(false);
    m_network->OnNotifyNetworkLogout(data);
    return 0;
}

int NetworkRespHandler::onNetworkDoApiReady(void* /*data*/) {
    // The reply arrives in onGetMyInfoResult and becomes EVT_APIREADY_DONE or a failure event.
    if (ITvrLogin* login = m_network->login())
        login->getMyInfo();
    return 0;
}

int NetworkRespHandler::onNetworkLoginStart(void* data) {
    TVR_LOG_DEBUG(kLog) << "NetworkRespHandler::onNetworkLoginStart| fire OnNotifyNetworkLoginStart";
    m_network->OnNotifyNetworkLoginStart(data);
    return 0;
}

int NetworkRespHandler::onNetworkLoginSucceed(void* data) {
    TVR_LOG_DEBUG(kLog) << "NetworkRespHandler::onNetworkLoginSucceed| fire OnNotifyNetworkLoginSucceed";
    // Set before the notification, so listeners that read loggedIn() see true.
    m_loggedIn = true;
    m_network->OnNotifyNetworkLoginSucceed(data);
    return 0;
}

int NetworkRespHandler::onNetworkLoginFailed(void* data) {
    // Owns the error from here on, so it is freed on every return below, including the null case.
    std::unique_ptr<LoginError> error(static_cast<LoginError*>(data));
    // logout(true) cancels what is still outstanding without reporting a logout result.
    if (ITvrLogin* login = m_network->login())
        login->logout(true);
    if (!error) {
        // A login cancelled by the user: nothing is reported.
        TVR_LOG_ERR(kLog) << "NetworkRespHandler::onNetworkLoginFailed | struError is null.";
        return 0;
    }
    // The code travels by value in a pointer-sized word rather than as an allocated object.
    const uintptr_t word = error->codeWord();
    m_network->OnNotifyNetworkLoginFailed(reinterpret_cast<void*>(word), error->message);
    return 0;
}

int NetworkRespHandler::onNetworkBroken(void* data) {
    TVR_LOG_DEBUG(kLog) << "NetworkRespHandler::onNetworkBroken";
    // A break, like a failed login, cancels the outstanding requests without a report.
    if (ITvrLogin* login = m_network->login())
        login->logout(true);
    m_loggedIn = false;
    m_network->OnNotifyNetworkBroken(data);
    return 0;
}

int NetworkRespHandler::onNetworkExiting(void* data) {
    // Only the first call logs out and notifies; later calls only count.
    if (m_exitCounter > 0) {
        ++m_exitCounter;
    } else {
        if (ITvrLogin* login = m_network->login())
            login->logout(false);
        m_network->OnNotifyNetworkExiting(data);
        ++m_exitCounter;
    }
    // Returns 0 once exiting has begun and the user is not logged in, or from the third call on.
    // While still logged in, calls 1 and 2 return -1 (counter 1, 2) and call 3 returns 0 (counter
    // 3).
    return (m_exitCounter > 0 && !m_loggedIn) || m_exitCounter >= 3 ? 0 : -1;
}

int NetworkRespHandler::onNetworkExited(void* data) {
    m_network->OnNotifyNetworkExited(data);
    return 0;
}

// Takes ownership of error; a null error is a plain event.
void NetworkRespHandler::enqueue(int id, LoginError* error) {
    ITvrLogin* login = m_network->login();
    NetworkController* c = m_network->controller();
    // With no controller to queue into, the error would be lost, so it is deleted here.
    if (!c) {
        delete error;
        return;
    }
    // Called while the login object fires, so its attempt is the reply's.
    c->enqueueEvent(id, error, login ? login->currentAttempt() : 0);
}

// Starts from the step's own codes with an empty message. When a reply is present, its text
// becomes the message even if empty. A non-empty text turns the failure into a server error. For
// example, a verification reply {"code":500,"info":"no"} arrives as 500/-1 and is queued as
// errCode LOGIN_ERR_SERVER, subErrCode 500, message "no".
void NetworkRespHandler::enqueueFailure(int errCode, int subErrCode, void* reply, const char* textKey,
                                        const char* codeKey, const char* what) {
    auto* error = new LoginError{errCode, subErrCode, std::string()};
    if (tolvaren::ParsingObject* r = Reply(reply)) {
        // The reply's full text is not logged: it may carry login cookies or a session id.
        const std::string text = r->getSubStringByKey(textKey);
        TVR_LOG_ERR(kLog) << "NetworkRespHandler | " << what << " failed " << errCode << " code: " << subErrCode
                          << " [" << text << "]";
        if (!text.empty()) {
            error->errCode = LOGIN_ERR_SERVER;
            // The server's code is cut to 32 bits by Int32.
            error->subErrCode = Int32(r->getSubNumbericByKey(codeKey));
        }
        error->message = text;
    } else {
        TVR_LOG_ERR(kLog) << "NetworkRespHandler | unexpected " << what << " failed " << errCode
                          << " code: " << subErrCode;
    }
    // Every step failure uses the same event; its LoginError tells the steps apart.
    enqueue(EVT_LOGIN_OPTION_FAILED, error);
}

void NetworkRespHandler::onVerifyTokenResult(int errCode, int subErrCode, void* reply) {
    // Only 0/0 counts as success, and that success carries no payload.
    if (errCode == 0 && subErrCode == 0) {
        enqueue(EVT_APP_AUTHDONE, nullptr);
        return;
    }
    enqueueFailure(errCode, subErrCode, reply, "info", "code", "auth");
}

void NetworkRespHandler::onGetTokenResult(int errCode, int subErrCode, void* reply) {
    // A successful token reply is followed by the verification.
    if (errCode == 0 && subErrCode == 0)
        return;
    // A token reply keeps its text under "msg" and its code under "status".
    enqueueFailure(errCode, subErrCode, reply, "msg", "status", "token");
}

// Unlike enqueueFailure, any reply makes this a server error. The server code replaces subErrCode
// only when the reply has text and the full code is not 200. For example,
// {"code":401,"info":"bad"} arrives as 401/-1 and becomes subErrCode 401, message "bad".
// {"code":4294967496} has no text, so subErrCode stays -1.
void NetworkRespHandler::onGetMyInfoResult(int errCode, int subErrCode, void* reply) {
    if (errCode == 0 && subErrCode == 0) {
        enqueue(EVT_APIREADY_DONE, nullptr);
        return;
    }
    auto* error = new LoginError{errCode, subErrCode, std::string()};
    if (tolvaren::ParsingObject* r = Reply(reply)) {
        // Checked in all 64 bits, so 2^32 + 200 is not mistaken for 200.
        const long long fullCode = r->getSubNumbericByKey("code");
        const int code = Int32(fullCode);
        const std::string info = r->getSubStringByKey("info");
        error->errCode = LOGIN_ERR_SERVER;
        if (!info.empty() && fullCode != 200)
            error->subErrCode = code;
        error->message = info;
        TVR_LOG_ERR(kLog) << "NetworkRespHandler::onGetMyInfoResult | failed to get user info code " << code << " ["
                          << info << "]";
    } else {
        TVR_LOG_ERR(kLog) << "NetworkRespHandler::onGetMyInfoResult | failed to get user info " << errCode
                          << " code: " << subErrCode;
    }
    enqueue(EVT_LOGIN_OPTION_FAILED, error);
}

// The result codes are ignored: any logout result ends the session locally.
void NetworkRespHandler::onLogoutResult(int /*errCode*/, int /*subErrCode*/, void* /*reply*/) {
    if (ITvrLogin* login = m_network->login())
        login->logout(true);
    m_loggedIn = false;
    // Only once exiting has begun does a logout result also finish the exit.
    if (m_exitCounter > 0)
        enqueue(EVT_EXITED, nullptr);
}

}  // namespace network
