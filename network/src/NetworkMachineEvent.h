#pragma once
// An event of the login state machine: its id and, for the failure events, the
// LoginError of the failed step.
//
// The event owns its LoginError: a handler that passes the error on takes it
// with takeUserData; an event that no transition takes (or that is dropped)
// frees it with itself.
//
// An event may be tied to one login attempt (attempt != 0): replies to a
// request and the controller's own follow-ups carry the attempt they belong to,
// and the machine takes them only while that attempt is the current one, so
// that nothing of an earlier attempt advances a later one. Requests of the
// user and connectivity reports carry 0 and apply to whatever is current.
#include "LoginError.h"

#include "util/Event.h"

#include <cstdint>
#include <memory>

namespace network {

enum NetworkEventId : int {
    EVT_APP_AUTH = 0,
    EVT_APP_AUTHDONE = 1,
    EVT_APIREADY_DONE = 2,
    EVT_LOGOUT = 3,
    EVT_NETWORK_LOST = 4,
    EVT_NETWORK_RECOVER = 5,
    EVT_NETWORK_CANNOTREACH = 6,
    EVT_LOGGEDOUT_DONE = 7,
    EVT_EXITING = 8,
    EVT_EXITED = 9,
    EVT_LOGIN_OPTION_FAILED = 10,
    EVT_LOGIN_CANCEL = 11,
    EVT_NETWORK_TESTING = 12,  // reserved; nothing sends it
};

class NetworkMachineEvent : public Util::Event {
public:
    NetworkMachineEvent(Util::MachineBase& machine, int id, LoginError* userData, uint32_t attempt = 0);

    int id() const { return m_id; }
    LoginError* userData() const { return m_userData.get(); }
    // Hands the LoginError over to the caller (null when there is none).
    LoginError* takeUserData() { return m_userData.release(); }
    uint32_t attempt() const { return m_attempt; }

    // "NetworkMachineEvent::" and the id's name; only the prefix for an unknown id.
    std::string toString() const override;
    static const char* idName(int id);

private:
    int m_id;
    std::unique_ptr<LoginError> m_userData;
    uint32_t m_attempt;
};

}  // namespace network
