#pragma once
// NetworkRespHandler: the glue between the login state machine and the rest of
// the plug-in. Bound to the controller's nine action delegates, it starts the
// login request, asks for the user's own information, logs out locally and
// fires the network service's notifications; bound to the login object's four
// result delegates, it turns every request result into a machine event (a
// failure carrying a new LoginError).
//
// Threads: the action handlers run on the user-interface thread inside the
// update step; onVerifyTokenResult, onGetTokenResult and onGetMyInfoResult run
// on the service API's engine thread and only enqueue events; onLogoutResult
// runs on the caller of ITvrLogin::logout(false), the user-interface thread.
// The logged-in flag and the exit counter are touched on the user-interface
// thread only.
#include <cstdint>

namespace network {

class CTvrNetwork;
struct LoginError;

class NetworkRespHandler {
public:
    // network: the owning service object, which outlives this handler.
    explicit NetworkRespHandler(CTvrNetwork* network);
    virtual ~NetworkRespHandler();

    // Binds the action handlers to the controller's delegates; unInitialize unbinds them.
    void initialize();
    void unInitialize();

    int onNetworkDoLogin(void* data);
    int onNetworkDoLogout(void* data);
    int onNetworkDoApiReady(void* data);
    int onNetworkLoginStart(void* data);
    int onNetworkLoginSucceed(void* data);
    // Takes over data, the LoginError of the given-up attempt (or null).
    int onNetworkLoginFailed(void* data);
    int onNetworkBroken(void* data);
    int onNetworkExiting(void* data);
    int onNetworkExited(void* data);

    // (errCode, subErrCode, tolvaren::ParsingObject* or null).
    void onVerifyTokenResult(int errCode, int subErrCode, void* reply);
    void onGetTokenResult(int errCode, int subErrCode, void* reply);
    void onGetMyInfoResult(int errCode, int subErrCode, void* reply);
    void onLogoutResult(int errCode, int subErrCode, void* reply);

    bool loggedIn() const { return m_loggedIn; }
    int exitCounter() const { return m_exitCounter; }

private:
    // Failure of a step: errCode 3 with the server's code and text when its
    // reply carries an error text (member textKey, code member codeKey).
    void enqueueFailure(int errCode, int subErrCode, void* reply, const char* textKey, const char* codeKey,
                        const char* what);
    void enqueue(int id, LoginError* error);

    bool m_loggedIn = false;
    int m_exitCounter = 0;
    CTvrNetwork* m_network;
};

}  // namespace network
