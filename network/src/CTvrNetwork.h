#pragma once
// CTvrNetwork: the network service "core_network". A switchboard between its
// three collaborators: the controller (the login state machine, the probe and
// the address watch), the login object (the account requests) and the response
// handler (the machine's actions and the notifications).
//
// Threads: every INetwork operation runs on the user-interface thread (see
// INetwork.h); the stored login data is touched there only. While started with
// the main core's "core_networkpump" present, the service asks it for its
// update step whenever the login machine has work: an event queued (from any
// thread) or a state time-out due. Callers may step it besides (the host's idle
// step does).
#include "INetwork.h"
#include "util/MachineSet.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace IAPP_interface {
class IAppCore;
class INetworkPump;
}

namespace network {

class ITvrLogin;
class NetworkController;
class NetworkRespHandler;

class CTvrNetwork : public IAPP_interface::INetwork {
public:
    enum LoginType { LOGIN_TYPE_PASSWORD = 1, LOGIN_TYPE_CODE = 2, LOGIN_TYPE_TOKEN = 3 };

    // logFilePath: the plug-in's log file (system code page; null or empty: none).
    explicit CTvrNetwork(const char* logFilePath);
    // For tests: another login object, and the state machine's clock.
    CTvrNetwork(const char* logFilePath, boost::shared_ptr<ITvrLogin> login, Util::MachineSet::Clock clock);
    ~CTvrNetwork() override;

    int Startup() override;
    int Shutdown() override;
    int CallUpdate() override;
    int Login(const char* account, const char* password, void* reserved = nullptr) override;
    int LoginByCode(const char* account, const char* password, const char* code, const char* sid,
                    void* reserved = nullptr) override;
    int LoginByToken(const char* tkinf, const char* tkrsig, const char* tkmsig, void* reserved = nullptr) override;
    int CancelLogin() override;
    int Logout() override;
    int LoginIM(const std::wstring& userName, const std::wstring& userid, void* reserved = nullptr) override;
    int LogoutIM() override;
    void Exit() override;
    const char* GetUserid() override;
    void GetToken(std::string* tkinf, std::string* tkrsig, std::string* tkmsig) override;

    // The application core, for the chat service look-up (not owned; null: none).
    void setAppCore(IAPP_interface::IAppCore* core) { m_core = core; }

    // For the response handler, on the user-interface thread.
    int loginType() const { return m_loginType; }
    const std::string& account() const { return m_account; }
    const std::string& password() const { return m_password; }
    const std::string& sid() const { return m_sid; }
    const std::string& code() const { return m_code; }
    const std::string& tkinf() const { return m_tkinf; }
    const std::string& tkrsig() const { return m_tkrsig; }
    const std::string& tkmsig() const { return m_tkmsig; }
    NetworkController* controller() const { return m_controller.get(); }
    ITvrLogin* login() const { return m_login.get(); }
    NetworkRespHandler* respHandler() const { return m_respHandler.get(); }

private:
    void bindLoginResults();
    void unbindLoginResults();
    void attachPump();
    void detachPump();
    void askForNextStep();

    bool m_started = false;
    int m_loginType = LOGIN_TYPE_PASSWORD;
    std::string m_account;
    std::string m_password;
    std::string m_sid;
    std::string m_code;
    std::string m_tkinf;
    std::string m_tkrsig;
    std::string m_tkmsig;
    boost::shared_ptr<ITvrLogin> m_login;
    boost::shared_ptr<NetworkController> m_controller;
    boost::shared_ptr<NetworkRespHandler> m_respHandler;
    IAPP_interface::IAppCore* m_core = nullptr;
    std::string m_useridHandedOut;  // what GetUserid's pointer refers to
    IAPP_interface::INetworkPump* m_pump = nullptr;  // between Startup and Shutdown; not owned
};

}  // namespace network
