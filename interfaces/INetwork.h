#pragma once
// The network service "core_network": logs the user in and out, follows the
// network's state, starts and ends the chat session, and tells its subscribers
// what happened through its notification delegates. Made once by the network
// plug-in (libTvrNetwork.so) and registered with the application core.
//
// Threads: every operation is called on the user-interface thread. CallUpdate,
// called on every idle pass there, is the only place where the login advances;
// every notification fires inside it, on that thread.
#include "comm/Delegate.h"

#include <boost/shared_ptr.hpp>

#include <string>

#define TVR_NETWORK_API __attribute__((visibility("default")))

namespace IAPP_interface {

class TVR_NETWORK_API INetwork {
public:
    // All notifications but OnNotifyNetworkLoginFailed take an opaque pointer
    // that subscribers ignore; every subscriber's result is ignored.
    using NotifyDelegate = Util::Delegate<int(void*), Util::PolicySingleThreaded>;
    // (code word, failure text): the code word is the pointer's value, errCode in
    // its high 16 bits and subErrCode in its low 16 bits.
    using LoginFailedDelegate = Util::Delegate<int(void*, std::string), Util::PolicySingleThreaded>;

    // Defined here, so that every user has the type's virtual table and type
    // information without linking the network library (which loads at run time).
    INetwork() = default;
    // Copies take copies of the other object's binding lists.
    INetwork(const INetwork& other) = default;
    INetwork& operator=(const INetwork& other) = default;
    // Clears every delegate (each delegate's own destructor does).
    virtual ~INetwork() = default;

    // Starts the login machinery and the service API's HTTP engine; again: nothing. Always 0.
    virtual int Startup() = 0;
    // The reverse of Startup; before it: nothing. Always 0.
    virtual int Shutdown() = 0;
    // One step of the login state machine. Always 0.
    virtual int CallUpdate() = 0;
    // The 8-bit texts are UTF-8; a null pointer counts as an empty text.
    // 0: the login was accepted (its outcome comes through the notifications and
    // message 101); -1: refused (empty account or password).
    virtual int Login(const char* account, const char* password, void* reserved = nullptr) = 0;
    // As Login, with the captcha text and the captcha session id; -1 also for a null code.
    virtual int LoginByCode(const char* account, const char* password, const char* code, const char* sid,
                            void* reserved = nullptr) = 0;
    // Logs in with saved token cookies; 0 when accepted.
    virtual int LoginByToken(const char* tkinf, const char* tkrsig, const char* tkmsig, void* reserved = nullptr) = 0;
    // Cancels a login under way; no failure is reported for it. Always 0.
    virtual int CancelLogin() = 0;
    // Logs the user out (messages 102, then 101 with sub-code 206). Always 0.
    virtual int Logout() = 0;
    // Starts the chat session of the user (the chat service "IMManager");
    // 0 started, -1 not (no chat service, an empty name or id, no chat server).
    virtual int LoginIM(const std::wstring& userName, const std::wstring& userid, void* reserved = nullptr) = 0;
    // Ends the chat session. Always 0.
    virtual int LogoutIM() = 0;
    // Ends the application: the service shuts down and message 100 follows.
    virtual void Exit() = 0;
    // The signed-in user's id (UTF-8), empty when nobody is signed in; null only
    // without the login machinery. The text stays valid until the next call of
    // GetUserid that finds the id changed, on this same thread.
    virtual const char* GetUserid() = 0;
    // The token cookies of the account signed in now (for a saved token login);
    // empty when nobody is signed in. Null arguments are skipped.
    virtual void GetToken(std::string* tkinf, std::string* tkrsig, std::string* tkmsig) = 0;

    NotifyDelegate OnNotifyNetworkLogout;          // the user is being logged out
    NotifyDelegate OnNotifyNetworkLoginStart;      // a login attempt starts (also each retry)
    NotifyDelegate OnNotifyNetworkLoginSucceed;    // the user is logged in
    LoginFailedDelegate OnNotifyNetworkLoginFailed;  // a login was given up
    NotifyDelegate OnNotifyNetworkBroken;          // the network was lost while logged in
    NotifyDelegate OnNotifyNetworkExiting;         // the application's exit has begun
    NotifyDelegate OnNotifyNetworkExited;          // the exit is complete
};

class TVR_NETWORK_API NetworkFactory {
public:
    // A new network service; logFilePath (system code page) is the plug-in's log file.
    static boost::shared_ptr<INetwork> createNetwork(const char* logFilePath);
    NetworkFactory& operator=(const NetworkFactory&);
};

}  // namespace IAPP_interface
